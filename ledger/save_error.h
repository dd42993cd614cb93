// Why a save did not happen. The data file is then as it was before the save.
#pragma once

#include <stdexcept>
#include <string>

namespace ledger {

class SaveError : public std::runtime_error {
 public:
  enum class Stage {
    busy,                 // another copy of the program kept the file locked too long
    preserve_unreadable,  // an unusable file at the path could not be kept aside
    write,                // the new file could not be written or put in place
  };
  SaveError(Stage stage, const std::string& reason) : std::runtime_error(reason), stage_(stage) {}
  Stage stage() const { return stage_; }
  // The system's reason.
  std::string reason() const { return what(); }

 private:
  Stage stage_;
};

}  // namespace ledger
