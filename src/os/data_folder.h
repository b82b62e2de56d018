#pragma once

// Where the datums find their files: the base folder and its "datums" folder.

#include <string>
#include <string_view>

namespace datumshift {

// The folder holding every datum's data files: the base folder followed by "/datums". Built anew
// at every call, never cached.
std::u16string GetDataFolder();

// `left` immediately followed by `right`: no separator is inserted or removed.
std::u16string Concat(std::u16string_view left, std::u16string_view right);

// True when a file name derived from a datum name must not be used: it contains "/", "\\" or
// "..", which could lead the path outside the data folder.
bool IsUnsafeFileNameComponent(std::u16string_view name);

}  // namespace datumshift
