// TransferQueue: one transfer set at a time between a local directory and the server's current directory.
//
// A set is formed from one pane's selection (StartUpload, StartDownload) and worked off one file at a
// time, files before directories. A directory goes whole: its counterpart is made on the other side, its
// files are queued, and its subdirectories go behind every directory already waiting, so a tree goes
// breadth first. Before a file whose target exists, the window asks the overwrite question, and the set
// waits at that file until the answer comes (Awaiting::OverwriteAnswer). A directory of a tree that cannot
// be entered, or whose listing fails or is stopped, is skipped, and the log says so.
//
// A download never follows a link on the local side: each directory it fills is open while it is filled
// (LocalFolder), entered or made name by name from the folder the set began in, and its files are looked
// at and written relative to it. A link in place of an incoming file is a conflict the question names,
// and an answer replaces the link itself; a link in place of an incoming directory is never entered, and
// the directory is skipped. A download that replaces a file writes a part beside it first ("name.part"),
// which takes the file's place once it is whole; otherwise the file stays as it was, and the part is what
// the next download of that file offers to resume. A resume that the engine refuses (the two files do not
// continue each other) is asked about again, without Resume.
//
// Every step issues at most one engine operation, as its last act, and returns. The window hands the
// engine's completion events back (FileStored, FileReceived, DirectoryCreated, DirectoryChanged,
// ListingShown) and the step that awaits the event goes on; the overwrite question's answer comes the same
// way, through its callback. What the queue awaits is one value, so a completion of the window's own
// commands is left to the window. The window may call in again from inside any call the queue makes (a send
// loop that pumps events): the queue's state is settled before it calls the engine or asks. An answer that
// comes after its set ended (Stop, the connection gone) or after the queue went does nothing.
//
// What the window wires (beside implementing TransferWindow and handing over a TransferEngine):
//   upload / download commands and drops   StartUpload / StartDownload (when not busy, in listing mode)
//   local files dropped by another program  StartUploadOfPaths
//   Stop button, progress dialog's Cancel   Stop
//   OnFileStored, OnFileReceived            FileStored, FileReceived
//   OnDirectoryCreated, OnDirectoryChanged  DirectoryCreated, DirectoryChanged: false means "not ours",
//                                           and the window lists the directory as for its own commands
//   a listing shown in the remote pane      ListingShown: false means "not ours", and the window ends
//                                           PaneBusy
//   OnFtpQuit                               ConnectionEnded
//   a connect from a server entry           ClearPendingTrees
#pragma once

#include "session/folder_times.h"
#include "session/transfer_engine.h"
#include "session/transfer_local_disk.h"
#include "session/transfer_window.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumo {

// One file or directory of a set and where it goes.
struct QueuedPath {
    std::string source;
    std::string target;

    bool operator==(const QueuedPath&) const = default;
};

class TransferQueue {
public:
    // The engine completion the queue waits for.
    enum class Awaiting {
        Nothing,
        FileStored,         // StoreFile of a file of the set
        FileReceived,       // RetrieveFile of a file of the set
        UploadDirCreated,   // MakeDirectory of UploadRemoteDir
        UploadDirEntered,   // ChangeDirectory to UploadRemoteDir
        UploadDirListed,    // the listing of an UploadRemoteDir that existed already
        DownloadDirEntered, // ChangeDirectory into a directory of a download
        DownloadDirListed,  // its listing, shown in the remote pane
        FinalListing,       // the listing that ends a set: an upload's result, or the directory a
                            // download could not leave
        OverwriteAnswer,    // the overwrite question about the head of the file list
    };

    TransferQueue(TransferEngine& engine, TransferWindow& window);
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Sends the selected entries of localDirectory to the current remote directory.
    void StartUpload(const std::string& localDirectory, const std::vector<TransferItem>& selection);
    // Sends local entries named by their full paths, each from its own directory (files and folders that
    // another program dropped). A directory, or a link to one, goes whole; anything else is named in the log.
    void StartUploadOfPaths(const std::vector<std::string>& localPaths);
    // Fetches the selected entries of the current remote directory into localDirectory.
    void StartDownload(const std::vector<TransferItem>& selection, const std::string& localDirectory);
    // Ends the file in transit; the set goes on with the next file. During the listing of a directory of a
    // tree, that directory is skipped. While the overwrite question is open, the set ends there, as Cancel
    // ends it, and the question's answer does nothing.
    void Stop();

    void FileStored();
    void FileReceived();
    bool DirectoryCreated();
    bool DirectoryChanged();
    bool ListingShown();
    // Ends a set that the connection took with it, and says what it left behind. A second call does nothing.
    void ConnectionEnded();
    void ClearPendingTrees();
    // Empties the four lists.
    void Clear();
    // The folders of a download get the times their listings gave, once the set has ended.
    void KeepFolderTimes(bool keep) { folderTimes_.SetEnabled(keep); }

    Awaiting Awaits() const { return awaiting_; }
    // A set is under way: an operation of it runs, or its overwrite question is open.
    bool Running() const { return awaiting_ != Awaiting::Nothing; }
    // SourceFiles and TargetFiles, and SourceDirs and TargetDirs, as pairs.
    const std::deque<QueuedPath>& Files() const { return files_; }
    const std::deque<QueuedPath>& Directories() const { return directories_; }
    bool OverwriteAll() const { return overwriteAll_; }
    // "All if newer" was answered: a target is replaced only by a newer file, and asked about where a time
    // is unknown.
    bool OverwriteNewer() const { return overwriteNewer_; }
    bool ResumeNext() const { return resumeNext_; }
    bool DownloadTreePending() const;
    bool UploadTreePending() const;
    const std::string& DownloadLocalDir() const { return downloadLocalDir_; }
    const std::string& UploadLocalDir() const { return uploadLocalDir_; }
    const std::string& UploadRemoteDir() const { return uploadRemoteDir_; }
    // Direction of the file in transit: true for an upload.
    bool Sending() const { return sending_; }

private:
    enum class Direction { Upload, Download };
    // Where the next file of the set stands, which its log line shows.
    enum class NextFile {
        FirstOfSet,
        FirstInFolder, // of a directory of a tree
        Following,     // after a file of the same directory
    };

    void BeginUploadSet();
    void BeginSet(Direction direction);
    bool AdmitName(const std::string& directoryBase, const TransferItem& item, bool remote);
    void Form(const std::string& sourceBase, const std::string& targetBase,
              const std::vector<TransferItem>& items, bool remoteSource);
    std::optional<TransferConflict> ConflictAt(Direction direction, const QueuedPath& file) const;
    bool InDownloadFolder(const std::string& target) const;
    // The tree step: the existing-target decision (unless All was answered and nothing is to be asked
    // again), then the next file, or else the next directory, or else the end of the set.
    void DecideThenGoOn(NextFile next, bool askAgain = false);
    void DecideHead();
    void Ask(const TransferConflict& conflict);
    void OverwriteAnswered(const TransferConflict& conflict, TOverwriteChoice answer,
                           const std::string& path);
    // Acts on the answer about the head of the file list; true when the new head is to be decided.
    bool TakeAnswer(const TransferConflict& conflict, TOverwriteChoice answer, const std::string& path);
    void GoOnAfterDecision();
    void NextFileOrDirectory();
    // A resume of the file just ended was refused: it is asked about again. False when it was not.
    bool AskAgainAfterRefusedResume();
    void StartNextUpload(bool logLine, bool indented);
    void StartNextDownload(bool indented);
    void SettlePart();
    void NextDownloadDirOrEnd();
    // Enters the next directory of a download whose local counterpart can be used; false when none is left.
    bool EnterNextRemoteDir();
    bool OpenDownloadFolder(const std::string& target);
    void CloseDownloadFolders();
    void ContinueDownloadTree();
    void NextUploadDir();
    void ContinueUploadTree();
    void QueueLocalDirectory();
    void NextUploadDirOrEnd();
    void EndUploadSet();
    // The engine ends the operation in transit also when the connection goes: the set ends there, and the
    // operation counts as not done. False while connected.
    bool EndedWithTheConnection();
    void LogWhatWasLeft();

    TransferEngine& engine_;
    TransferWindow& window_;

    std::deque<QueuedPath> files_;
    std::deque<QueuedPath> directories_;
    bool overwriteAll_ = false;
    bool overwriteNewer_ = false;
    bool resumeNext_ = false;
    bool sending_ = false;
    Awaiting awaiting_ = Awaiting::Nothing;
    Direction direction_ = Direction::Upload;
    NextFile nextFile_ = NextFile::FirstOfSet;
    // Held only here while the overwrite question is open: its answer counts while its ticket is alive, so
    // one that comes after the set ended, or after the queue went, does nothing.
    std::shared_ptr<int> questionTicket_;
    // The upload has stored a file or made a directory: its end lists the result.
    bool serverChanged_ = false;

    // What the awaited operation works on, for the log when the connection ends.
    QueuedPath inTransit_;
    std::string downloadLocalDir_;
    std::string uploadLocalDir_;
    std::string uploadRemoteDir_;
    bool uploadDirIsNew_ = false;
    // Stop was pressed while a tree's listing came in, or while the file in transit came.
    bool listingStopped_ = false;
    bool fileStopped_ = false;
    // The folder a download set began in, and the one whose files are being downloaded.
    LocalFolder downloadRoot_;
    LocalFolder downloadFolder_;
    // The part the file in transit is written to, inside the download folder; empty when none.
    std::string partName_;
    // The target of the file whose resume was refused, asked about again.
    std::string resumeRefused_;
    // The files the current upload target directory holds, for the existing-target check.
    std::unordered_set<std::string> remoteFiles_;
    FolderTimes folderTimes_;
};

} // namespace lumo
