#include "updater/ULiveUpdate2/ULiveUpdate2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <optional>

namespace {

const QString WrappedXmlHeader =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<main> ");
const QString NotAWorkingCopy = QStringLiteral("is not a working copy");
const QString FixedOptions = QStringLiteral(
    " --username %1 --password %2 --non-interactive "
    "--trust-server-cert-failures unknown-ca,cn-mismatch,expired,not-yet-valid,other");

bool HasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// Whole optionally signed decimal numbers only; anything else is not a number.
std::optional<int> ParseInteger(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int ToInteger(const QString& text)
{
    if (auto value = ParseInteger(text)) {
        return *value;
    }
    throw EConvertError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
}

// The first line in which the client reported an error, to say why its XML is unusable.
QString ClientComplaint(const QString& output)
{
    static const QRegularExpression complaint(QStringLiteral("svn: E[0-9]+:[^\r\n]*"));
    const QRegularExpressionMatch match = complaint.match(output);
    return match.hasMatch() ? match.captured(0) : QString();
}

class TRunning {
public:
    explicit TRunning(bool& flag) : flag_(flag) { flag_ = true; }
    ~TRunning() { flag_ = false; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

private:
    bool& flag_;
};

} // namespace

ELiveUpdateError::ELiveUpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}

TLiveUpdate::TLiveUpdate()
{
    if (QCoreApplication::instance() != nullptr) {
        ProgramFolder = QCoreApplication::applicationDirPath();
    }
}

TLiveUpdate::~TLiveUpdate() = default;

void TLiveUpdate::SetAppFolder(const QString& folder)
{
    if (folder.contains(u'"') || HasControlCharacter(folder)) {
        throw EInOutError(QStringLiteral("The installation folder \"%1\" contains a double quote or a "
                                         "control character and cannot be used.")
                              .arg(folder));
    }
    appFolder_ = folder;
    FAppFolder = folder.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(folder);
}

void TLiveUpdate::SetRepositoryURL(const QString& url)
{
    if (url.contains(u'"') || url.contains(u' ') || HasControlCharacter(url)) {
        throw EInOutError(QStringLiteral("The repository address \"%1\" contains a blank, a double quote "
                                         "or a control character and cannot be used.")
                              .arg(url));
    }
    repositoryUrl_ = url;
}

QString TLiveUpdate::SvnCommand() const
{
    QString client = QStringLiteral("svn");
    const QString bundled = ProgramFolder + u'/' + LuFolder + QStringLiteral("files/svn");
    const QFileInfo bundledInfo(bundled);
    if (!ProgramFolder.isEmpty() && !bundled.contains(u'"') && bundledInfo.isFile() &&
        bundledInfo.isExecutable()) {
        client = bundled;
    }
    return u'"' + client + u'"' + FixedOptions.arg(QString::fromLatin1(UserName), QString::fromLatin1(Password));
}

QString TLiveUpdate::JournalPath()
{
    return QDir::tempPath() + QStringLiteral("/korin5-lu-log.txt");
}

void TLiveUpdate::RunClient(const QString& commandLine)
{
    if (running_) {
        throw EInOutError(QStringLiteral("A working-copy command is already running."));
    }
    TRunning running(running_);
    TShell shell;
    shell.OnShellTextEvent = [this](const QString& aLine) { DoShellText(aLine); };
    shell.RunShell(commandLine);
}

void TLiveUpdate::RunSvn(const QString& commandLine, TMode mode)
{
    if (running_) {
        throw EInOutError(QStringLiteral("A working-copy command is already running."));
    }
    LogText.clear();
    if (!document_) {
        document_ = std::make_unique<QDomDocument>();
    }
    if (mode == TMode::WrappedXml) {
        xmlBuffer_ = WrappedXmlHeader;
    } else if (mode == TMode::Xml) {
        xmlBuffer_.clear();
    }
    RunClient(commandLine);
    AppendJournal(commandLine);
    if (mode == TMode::Text) {
        return;
    }
    if (mode == TMode::WrappedXml) {
        xmlBuffer_ += QStringLiteral("\r\n</main>");
    }
    // The client leaves <info> open when it rejects the folder.
    if (xmlBuffer_.contains(NotAWorkingCopy)) {
        xmlBuffer_ += QStringLiteral("\r\n</info>");
    }
    LoadDocument(xmlBuffer_);
}

void TLiveUpdate::DoShellText(const QString& aLine)
{
    if (aLine.trimmed().isEmpty()) {
        return;
    }
    xmlBuffer_ += QStringLiteral("\r\n") + aLine;
    LogText += QStringLiteral("\r\n") + aLine;
    if (OnShellEvent) {
        OnShellEvent(this, aLine);
    }
}

void TLiveUpdate::LoadDocument(const QString& buffer)
{
    // Chunk boundaries were marked with CR LF, possibly inside a tag; the client itself writes
    // bare LF here, so removing every CR LF restores its text.
    QString text = buffer;
    text.remove(QStringLiteral("\r\n"));
    auto document = std::make_unique<QDomDocument>();
    QString error;
    int line = 0;
    int column = 0;
    if (!document->setContent(text, &error, &line, &column)) {
        QString message = QStringLiteral("The client's output is not well-formed XML (line %1, column %2: %3).")
                              .arg(line)
                              .arg(column)
                              .arg(error);
        const QString complaint = ClientComplaint(text);
        if (!complaint.isEmpty()) {
            message += QStringLiteral(" The client said: ") + complaint;
        }
        throw EXmlParseError(message);
    }
    document_ = std::move(document);
}

void TLiveUpdate::AppendJournal(const QString& commandLine) const
{
    QFile journal(JournalPath());
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw EInOutError(QStringLiteral("Cannot write the command journal \"%1\": %2")
                              .arg(journal.fileName(), journal.errorString()));
    }
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) +
                         QStringLiteral(": ") + commandLine + QStringLiteral("\n\r");
    const QByteArray bytes = line.toUtf8();
    if (journal.write(bytes) != bytes.size() || !journal.flush()) {
        throw EInOutError(QStringLiteral("Cannot write the command journal \"%1\": %2")
                              .arg(journal.fileName(), journal.errorString()));
    }
}

namespace {

void RequireFolder(const QString& quotedFolder)
{
    // Without a folder the client would act on the current directory.
    if (quotedFolder.isEmpty()) {
        throw EInOutError(QStringLiteral("No installation folder is set."));
    }
}

void RequireUrl(const QString& url)
{
    if (url.isEmpty()) {
        throw EInOutError(QStringLiteral("No repository address is set."));
    }
}

} // namespace

QString TLiveUpdate::Checkout()
{
    RequireFolder(FAppFolder);
    RequireUrl(repositoryUrl_);
    RunSvn(QStringLiteral("%1 co %2 %3").arg(SvnCommand(), repositoryUrl_, FAppFolder), TMode::Text);
    return LogText;
}

QString TLiveUpdate::Update()
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 up %2").arg(SvnCommand(), FAppFolder), TMode::Text);
    return LogText;
}

QString TLiveUpdate::Cleanup()
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 cleanup %2").arg(SvnCommand(), FAppFolder), TMode::Text);
    return LogText.trimmed().isEmpty() ? QStringLiteral("Working copy successfully cleaned up") : LogText;
}

QString TLiveUpdate::Relocate()
{
    RequireFolder(FAppFolder);
    RequireUrl(repositoryUrl_);
    RunSvn(QStringLiteral("%1 relocate %2 %3").arg(SvnCommand(), repositoryUrl_, FAppFolder), TMode::Text);
    return LogText.trimmed().isEmpty() ? QStringLiteral("Working copy successfully relocated") : LogText;
}

QString TLiveUpdate::Reset()
{
    const QString result = Cleanup();
    if (!QFileInfo(appFolder_).isDir() && !QDir().mkpath(appFolder_)) {
        throw EInOutError(QStringLiteral("Cannot create the installation folder \"%1\".").arg(appFolder_));
    }
    return result + QStringLiteral("\r\nEnvironment succesfully reset");
}

QString TLiveUpdate::GetRepositoryURL()
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 info %2").arg(SvnCommand(), FAppFolder), TMode::Text);
    if (LogText.trimmed().isEmpty()) {
        return QString();
    }
    static const QString rootLabel = QStringLiteral("Repository Root:");
    const qsizetype root = LogText.indexOf(rootLabel);
    if (root < 0) {
        return QString();
    }
    QString text = LogText.mid(root + rootLabel.size() + 1, 1000);
    const qsizetype uuid = text.indexOf(QStringLiteral("Repository UUID:"));
    if (uuid >= 0) {
        text.truncate(uuid);
    } else {
        const qsizetype lineEnd = text.indexOf(u'\n');
        if (lineEnd >= 0) {
            text.truncate(lineEnd);
        }
    }
    return text.trimmed();
}

bool TLiveUpdate::IsWorkingCopy()
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 info --xml %2").arg(SvnCommand(), FAppFolder), TMode::Xml);
    return !document_->toString().contains(NotAWorkingCopy);
}

QString TLiveUpdate::GetWorkingCopyRevision()
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 info --xml %2").arg(SvnCommand(), FAppFolder), TMode::Xml);
    const QDomElement commit =
        document_->documentElement().firstChildElement(QStringLiteral("entry")).firstChildElement(QStringLiteral("commit"));
    const QString revision = commit.attribute(QStringLiteral("revision"));
    return revision.isEmpty() ? QStringLiteral("0") : revision;
}

QString TLiveUpdate::GetRepositoryRevision()
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 -u --xml status %2").arg(SvnCommand(), FAppFolder), TMode::Xml);
    const QDomElement against = document_->documentElement()
                                    .firstChildElement(QStringLiteral("target"))
                                    .firstChildElement(QStringLiteral("against"));
    if (against.isNull() || !against.hasAttribute(QStringLiteral("revision"))) {
        QString message = QStringLiteral("The status report names no repository revision.");
        const QString complaint = ClientComplaint(LogText);
        if (!complaint.isEmpty()) {
            message += QStringLiteral(" The client said: ") + complaint;
        }
        throw EXmlContentError(message);
    }
    return against.attribute(QStringLiteral("revision"));
}

TRevisionStatus TLiveUpdate::Status()
{
    TRevisionStatus status;
    status.WorkingCopyRevision = GetWorkingCopyRevision();
    status.RepositoryRevision = GetRepositoryRevision();
    return status;
}

void TLiveUpdate::ReadLog(std::vector<TRevisionLog>& list)
{
    for (QDomElement entry = document_->documentElement().firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        TRevisionLog log;
        log.Revision = entry.attribute(QStringLiteral("revision"));
        log.Author = entry.firstChildElement(QStringLiteral("author")).text();
        log.Date = entry.firstChildElement(QStringLiteral("date")).text();
        log.Msg = entry.firstChildElement(QStringLiteral("msg")).text();
        list.push_back(log);
    }
}

void TLiveUpdate::Log(std::vector<TRevisionLog>& list)
{
    RequireFolder(FAppFolder);
    RunSvn(QStringLiteral("%1 log --xml --incremental -l25 -v %2").arg(SvnCommand(), FAppFolder), TMode::WrappedXml);
    ReadLog(list);
}

void TLiveUpdate::RemoteLog(std::vector<TRevisionLog>& list)
{
    RequireUrl(repositoryUrl_);
    RunSvn(QStringLiteral("%1 log --xml --incremental -l25 -v %2").arg(SvnCommand(), repositoryUrl_),
           TMode::WrappedXml);
    ReadLog(list);
}

TUpdateInfo TLiveUpdate::UpdateInfo()
{
    RequireFolder(FAppFolder);
    RequireUrl(repositoryUrl_);
    // Read once before the log: reading it runs a command that replaces the document.
    const QString workingCopyRevisionText = GetWorkingCopyRevision();

    xmlBuffer_.clear();
    RunClient(QStringLiteral("%1 log --xml %2").arg(SvnCommand(), repositoryUrl_));
    QString buffer = xmlBuffer_;
    static const QString declarationEnd = QStringLiteral("encoding=\"UTF-8\"?>");
    const qsizetype declaration = buffer.indexOf(declarationEnd);
    if (declaration >= 0) {
        buffer.replace(declaration, declarationEnd.size(),
                       QStringLiteral("encoding=\"UTF-8\" standalone=\"yes\"?><main>"));
    }
    buffer += QStringLiteral("</main>");
    LoadDocument(buffer);

    TUpdateInfo info;
    std::optional<int> workingCopyRevision;
    int index = 0;
    const QDomElement log = document_->documentElement().firstChildElement(QStringLiteral("log"));
    for (QDomElement entry = log.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement(), ++index) {
        const QString msg = entry.firstChildElement(QStringLiteral("msg")).text();
        if (index == 0) {
            const qsizetype bracket = msg.indexOf(u'[');
            info.LastVersion = bracket >= 2 ? msg.left(bracket - 1) : QString();
            QString date = entry.firstChildElement(QStringLiteral("date")).text();
            const qsizetype t = date.indexOf(u'T');
            if (t >= 0) {
                date[t] = u' ';
            }
            const qsizetype dot = date.indexOf(u'.');
            if (dot >= 0) {
                date.truncate(dot);
            }
            info.LastDate = QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!info.LastDate.isValid()) {
                throw EConvertError(QStringLiteral("\"%1\" is not a valid date and time").arg(date));
            }
        }
        const int revision = ToInteger(entry.attribute(QStringLiteral("revision")));
        if (!workingCopyRevision) {
            workingCopyRevision = ToInteger(workingCopyRevisionText);
        }
        if (*workingCopyRevision >= revision) {
            continue;
        }
        ++info.RevisionCount;
        // Without "[" (or "-") the count is read from the start of the message, as an index of
        // zero would do; a text that is not a number counts 0.
        const qsizetype files = msg.indexOf(u'[');
        info.FilesCount += ParseInteger(msg.mid(files + 1, 5)).value_or(0);
        const qsizetype folders = msg.indexOf(u'-');
        info.FoldersCount += ParseInteger(msg.mid(folders + 1, 5)).value_or(0);
    }
    return info;
}

void PrepareClientLocale()
{
    // LC_ALL would override the categories set below; keep its choice for the others through LANG.
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr && *all != '\0') {
        setenv("LANG", all, 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_MESSAGES", "C", 1);
    // Command lines are passed as UTF-8; a client in an ASCII locale would refuse non-ASCII paths.
    const char* ctype = std::getenv("LC_CTYPE");
    if (ctype == nullptr || *ctype == '\0') {
        ctype = std::getenv("LANG");
    }
    const QString characterSet = QString::fromLatin1(ctype != nullptr ? ctype : "").toLower();
    if (!characterSet.contains(QStringLiteral("utf-8")) && !characterSet.contains(QStringLiteral("utf8"))) {
        setenv("LC_CTYPE", "C.UTF-8", 1);
    }
}
