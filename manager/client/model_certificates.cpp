/*
 * Certificate and ACME operations of the model, each forwarded unchanged to the current server
 * from GetServer(), with the server's result returned as it is. None of these calls notifies
 * listeners, so a view that shows certificates or ACME directories has to read them again after a
 * change.
 */
#include "manager/client/model.h"

std::optional<RemoteCertificateInfo> CModel::GetCertificateInformation() {
    return GetServer().GetCertificateInformation();
}

void CModel::CreateSelfSignedCertificate(const RemoteCertificateSubject& subject) {
    GetServer().CreateSelfSignedCertificate(subject);
}

// Takes the same subject as CreateSelfSignedCertificate, but the server's string result is handed
// back to the caller instead of being dropped.
std::string CModel::CreateSelfSignedCertificate2(const RemoteCertificateSubject& subject) {
    return GetServer().CreateSelfSignedCertificate2(subject);
}

std::string CModel::CreateCertificateRequest(const RemoteCertificateSubject& subject) {
    return GetServer().CreateCertificateRequest(subject);
}

void CModel::ImportCertificate(const std::string& base64Certificate) {
    GetServer().ImportCertificate(base64Certificate);
}

std::uint32_t CModel::ValidateCertificate(const std::string& base64Certificate) {
    return GetServer().ValidateCertificate(base64Certificate);
}

std::vector<RemoteAcmeDirectory> CModel::ListAcmeDirectories() { return GetServer().ListAcmeDirectories(); }

// The name, url and makeDefault values are not checked here, so empty or duplicate names reach the
// server exactly as given.
void CModel::AddAcmeDirectory(const std::string& name, const std::string& url, const std::string& description,
                              bool makeDefault) {
    GetServer().AddAcmeDirectory(name, url, description, makeDefault);
}

void CModel::RemoveAcmeDirectory(const std::string& name) { GetServer().RemoveAcmeDirectory(name); }

std::string CModel::ObtainAcmeCertificate(const RemoteCertificateSubject& subject, const std::string& directoryName) {
    return GetServer().ObtainAcmeCertificate(subject, directoryName);
}

std::vector<RemoteReplicationCertificate> CModel::ListCertificates() { return GetServer().ListCertificates(); }

// missingAllowed is passed through untouched; whether an unknown id gives an empty optional or a
// failure is decided by the server.
std::optional<RemoteReplicationCertificate> CModel::GetCertificate(const std::vector<std::uint8_t>& id,
                                                                   bool missingAllowed) {
    return GetServer().GetCertificate(id, missingAllowed);
}

// The six subject strings and the validity range go to the server in the same order; start is not
// compared with end here.
RemoteReplicationCertificate CModel::CreateReplicationCertificate(const std::string& commonName,
                                                                  const std::string& organization,
                                                                  const std::string& unit, const std::string& country,
                                                                  const std::string& state, const std::string& city,
                                                                  DATE start, DATE end) {
    return GetServer().CreateReplicationCertificate(commonName, organization, unit, country, state, city, start, end);
}
