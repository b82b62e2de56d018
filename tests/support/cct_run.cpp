/*
 * Passes points to cct through a text file and reads the transformed coordinates back from a shell
 * pipe, one row per printed line.
 */
#include "support/cct_run.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace datumshift::test {

std::vector<std::vector<double>> RunCct(const std::filesystem::path& folder, const std::string& operation, int digits,
                                        const std::vector<std::vector<double>>& points) {
    {
        // The inner scope closes the stream, so the points are flushed to disk before cct opens
        // the file.
        std::ofstream out(folder / "points.txt");
        // Seventeen significant digits let every double survive the trip through text unchanged.
        out.precision(17);
        for (const std::vector<double>& point : points) {
            for (const double v : point) out << v << " ";
            out << "\n";
        }
    }
    // The operation is left unquoted so that the shell splits it into separate arguments; the cd
    // lets relative file names in it resolve in the folder.
    const std::string command = "cd '" + folder.string() + "' && PROJ_NETWORK=OFF cct -d " + std::to_string(digits) +
                                " " + operation + " points.txt 2>/dev/null";
    std::vector<std::vector<double>> result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::vector<double> values;
        // Extraction stops at the first token that is not a number, so a line starting with "*"
        // yields an empty row, which is still added to keep later rows in step with their points.
        for (double v = 0.0; in >> v;) values.push_back(v);
        result.push_back(std::move(values));
    }
    pclose(pipe);
    return result;
}

}  // namespace datumshift::test
