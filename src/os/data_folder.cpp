/*
 * Builds UTF-16 paths by plain joining and tests file names purely by their text.
 */
#include "os/data_folder.h"

#include "os/files.h"

namespace datumshift {

std::u16string GetDataFolder() { return GetBaseFolder() + u"/datums"; }

std::u16string Concat(std::u16string_view left, std::u16string_view right) {
    std::u16string out;
    out.reserve(left.size() + right.size());
    out.append(left);
    out.append(right);
    return out;
}

bool IsUnsafeFileNameComponent(std::u16string_view name) {
    // The dots are matched anywhere, so "a..b" is refused too; a single dot or an empty name
    // passes.
    return name.find(u'/') != std::u16string_view::npos ||
           name.find(u'\\') != std::u16string_view::npos ||
           name.find(u"..") != std::u16string_view::npos;
}

}  // namespace datumshift
