// Reading certificates and keys; filled in by the certificate helpers.
