#pragma once

#include "updater/Utils/Utils.h"

#include <QDateTime>
#include <QDomDocument>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

/// Base of every failure the working-copy engine raises. ClassName() names the kind of failure
/// for the updater's log line ("Error <class> raised, with message : <message>").
class ELiveUpdateError : public std::runtime_error {
public:
    explicit ELiveUpdateError(const QString& message);
    virtual QString ClassName() const { return QStringLiteral("ELiveUpdateError"); }
    QString Message() const { return QString::fromUtf8(what()); }
};

/// The collected output could not be parsed as XML.
class EXmlParseError : public ELiveUpdateError {
public:
    using ELiveUpdateError::ELiveUpdateError;
    QString ClassName() const override { return QStringLiteral("EXmlParseError"); }
};

/// The XML lacks an element or attribute the operation needs.
class EXmlContentError : public ELiveUpdateError {
public:
    using ELiveUpdateError::ELiveUpdateError;
    QString ClassName() const override { return QStringLiteral("EXmlContentError"); }
};

/// A text that should hold a number or a date does not.
class EConvertError : public ELiveUpdateError {
public:
    using ELiveUpdateError::ELiveUpdateError;
    QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

/// A folder, address or file the engine was given cannot be used.
class EInOutError : public ELiveUpdateError {
public:
    using ELiveUpdateError::ELiveUpdateError;
    QString ClassName() const override { return QStringLiteral("EInOutError"); }
};

/// One entry of a working copy's or repository's log.
struct TRevisionLog {
    QString Revision;
    QString Author;
    QString Date;
    QString Msg;
};

struct TRevisionStatus {
    QString WorkingCopyRevision;
    QString RepositoryRevision;
};

/// What an update of the working copy would bring, read from the repository's log.
struct TUpdateInfo {
    int RevisionCount = 0;
    int FoldersCount = 0;
    int FilesCount = 0;
    QString LastVersion = QStringLiteral("?.?.?.?");
    /// Invalid when the repository has no commit; otherwise the newest commit's time as stored
    /// (no time-zone conversion).
    QDateTime LastDate;
};

/// Keeps an installation folder as a Subversion working copy of a release repository by running
/// the `svn` command-line client through TShell, one child process per operation.
///
/// Every operation runs on the caller's (user-interface) thread; while a command runs the event
/// queue is processed, and starting a second command from an event handler meanwhile raises
/// EInOutError. Each command but UpdateInfo's log is appended to the command journal
/// JournalPath() with its full command line.
class TLiveUpdate {
public:
    using TOnShellEvent = std::function<void(TLiveUpdate* Sender, const QString& aLine)>;

    static constexpr const char* UserName = "korin";
    static constexpr const char* Password = "tkwFarnoce";

    TLiveUpdate();
    ~TLiveUpdate();
    TLiveUpdate(const TLiveUpdate&) = delete;
    TLiveUpdate& operator=(const TLiveUpdate&) = delete;

    /// The installation folder as given (without quotes). Setting it only records it: the folder
    /// is created by Reset, by Checkout (the client creates it) or by the caller. Raises
    /// EInOutError for a name that cannot be passed on a command line (double quotes, control
    /// characters).
    QString AppFolder() const { return appFolder_; }
    void SetAppFolder(const QString& folder);
    /// The installation folder enclosed in double quotes, ready for a command line; empty when
    /// no folder was set.
    QString QuotedAppFolder() const { return FAppFolder; }

    /// Sub-path inserted before "files" when looking for the client; empty by default.
    QString LuFolder;

    /// Address of the release repository, used on command lines as given. Raises EInOutError
    /// for an address with blanks, double quotes or control characters.
    QString RepositoryURL() const { return repositoryUrl_; }
    void SetRepositoryURL(const QString& url);

    /// Folder of the running updater program, with no trailing separator; the client is looked
    /// for in "<ProgramFolder>/<LuFolder>files/svn". Defaults to the application's folder.
    QString ProgramFolder;

    /// Receives every non-blank output chunk of every command; may be unset.
    TOnShellEvent OnShellEvent;

    /// Output of the last command: CR LF followed by the chunk, for every non-blank chunk.
    QString LogText;

    /// The parsed output of the last XML command; null before the first one.
    QDomDocument* XMLDocument() const { return document_.get(); }

    /// The start of every command line: the quoted client path followed by the fixed options.
    /// The client is "<ProgramFolder>/<LuFolder>files/svn" when that file is executable,
    /// else "svn" from the search path.
    QString SvnCommand() const;

    /// "<temporary folder>/korin5-lu-log.txt".
    static QString JournalPath();

    QString Checkout();
    QString Update();
    /// The command's output, or "Working copy successfully cleaned up" when there was none.
    QString Cleanup();
    /// The command's output, or "Working copy successfully relocated" when there was none.
    QString Relocate();
    /// Cleanup, then creates the installation folder (with missing parents) if it is missing.
    /// Raises EInOutError when it cannot be created.
    QString Reset();
    /// The working copy's repository root address; empty when the client printed nothing or
    /// no root.
    QString GetRepositoryURL();
    bool IsWorkingCopy();
    /// The last-changed revision of the installation folder's root; "0" when the client reports
    /// none (not a working copy, or never committed to).
    QString GetWorkingCopyRevision();
    /// The repository's newest revision as reported by a status query against the repository.
    QString GetRepositoryRevision();
    TRevisionStatus Status();
    /// Appends up to 25 entries of the working copy's log (newest first) to list.
    void Log(std::vector<TRevisionLog>& list);
    /// Appends up to 25 entries of the repository's log (newest first) to list.
    void RemoteLog(std::vector<TRevisionLog>& list);
    /// Counts the revisions, files and folders newer than the working copy from release commit
    /// messages ("<version> [<5-digit files>-<5-digit folders>]...") and reads the newest
    /// commit's version text and date. Not written to the journal.
    TUpdateInfo UpdateInfo();

private:
    enum class TMode { Text, Xml, WrappedXml };

    void RunSvn(const QString& commandLine, TMode mode);
    void RunClient(const QString& commandLine);
    void DoShellText(const QString& aLine);
    void LoadDocument(const QString& buffer);
    void AppendJournal(const QString& commandLine) const;
    void ReadLog(std::vector<TRevisionLog>& list);

    QString appFolder_;
    QString FAppFolder;
    QString repositoryUrl_;
    QString xmlBuffer_;
    std::unique_ptr<QDomDocument> document_;
    bool running_ = false;
};

/// Sets up the environment the client inherits: untranslated messages (the engine reads some of
/// them) and a UTF-8 character set (command lines are UTF-8), keeping the user's other locale
/// choices. Call once at program start, before any command runs.
void PrepareClientLocale();
