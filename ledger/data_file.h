// The data file: read once at start-up, rewritten whole and crash-safely after
// every added record. A file that exists but cannot be used is never destroyed:
// before the first save replaces it, it is kept beside it under a name of its own.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "ledger/json_document.h"

namespace ledger {

enum class LoadStatus {
  missing,     // nothing at the path: a fresh document
  loaded,      // the file's document
  unreadable,  // something is there but gave no usable document: a fresh one
};

struct LoadResult {
  Document document;
  LoadStatus status;
};

// Reads and parses the file at `path`. Never throws: every failure, and a
// document without the ledger shape, gives a fresh document.
LoadResult read_data_file(const std::string& path);

class SaveError : public std::runtime_error {
 public:
  enum class Stage { preserve_unreadable, write };
  SaveError(Stage stage, const std::string& reason) : std::runtime_error(reason), stage_(stage) {}
  Stage stage() const { return stage_; }
  // The system's reason.
  std::string reason() const { return what(); }

 private:
  Stage stage_;
};

// Writes the document to `path` through a new file in the same directory that
// is flushed to disk and then renamed over the old file: on any failure the old
// file stays complete and unchanged. The new file is nameless while it is
// written and is named "<name>.saving" only for the rename; a leftover of that
// name (a save killed in that moment) is removed by the next save. A symbolic
// link at `path` stays: the file it leads to is replaced. Throws SaveError.
void write_data_file(const Document& doc, const std::string& path);

// Keeps a copy of the file at `path` beside it, named
// "<stem>.unreadable-<date>_<time>[-N]<ext>", never overwriting an earlier
// copy. Returns the copy's path, or nothing when there is no regular file at
// `path`. Throws SaveError when the copy cannot be made.
std::optional<std::string> preserve_unreadable_file(const std::string& path);

// One data file at a fixed path: load once, save after each change.
class DataFile {
 public:
  explicit DataFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  Document load();
  // Throws SaveError; the first save after an unreadable load keeps that file first.
  void save(const Document& doc);

  LoadStatus load_status() const { return status_; }
  const std::optional<std::string>& preserved_copy() const { return preserved_copy_; }

 private:
  std::string path_;
  LoadStatus status_ = LoadStatus::missing;
  bool must_preserve_ = false;
  std::optional<std::string> preserved_copy_;
};

}  // namespace ledger
