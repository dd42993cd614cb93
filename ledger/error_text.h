// The program's own Russian words for what went wrong with a file: a system
// error number, or a thing at a path that is not a regular file. The C
// library's texts follow the locale, and under the "C" locale they are English.
#pragma once

#include <sys/types.h>

#include <string>

namespace ledger {

// What stands at a path.
enum class FileKind { regular, directory, link, fifo, socket, device, other };

FileKind file_kind(mode_t mode);

// The error number's text, in Russian and in lower case, whatever the locale:
// "нет прав", "на диске нет места", ...; an unknown number gets a sentence
// with the number in it.
std::string error_text(int code);

// "это каталог", "это символическая ссылка", ...; empty for a regular file.
std::string file_kind_text(FileKind kind);

}  // namespace ledger
