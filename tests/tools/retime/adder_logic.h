// Adder cells written as their logic, for ABC, which reads no black box as logic: shared by the
// tests that prove designs with carry chains.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace vexel_test {

// A copy of a BLIF file with every adder cell written as its logic (sum and carry covers) and
// without the adder's .blackbox declaration (and without the cells' .cname, .attr and .param lines),
// for ABC; an open pin is constant 0.
inline std::filesystem::path adders_as_logic(const std::filesystem::path &in, const std::filesystem::path &out)
{
    std::ifstream f(in);
    std::stringstream text;
    text << f.rdbuf();
    // Join continued lines first.
    std::string s = std::regex_replace(text.str(), std::regex("\\\\\n"), " ");
    s = std::regex_replace(s, std::regex("\n\\.model adder\n[^]*?\\.end\n"), "\n");
    std::ostringstream o;
    std::istringstream lines(s);
    std::string line;
    int n = 0;
    bool replaced = false; // the line before was an adder cell, or its attribute
    while (std::getline(lines, line)) {
        if (line.rfind(".subckt adder ", 0) != 0) {
            // The name, attributes and parameters of a cell written as logic go with it.
            const bool of_cell =
                line.rfind(".attr ", 0) == 0 || line.rfind(".param ", 0) == 0 || line.rfind(".cname ", 0) == 0;
            if (!(replaced && of_cell))
                o << line << "\n";
            replaced = replaced && of_cell;
            continue;
        }
        replaced = true;
        std::map<std::string, std::string> pin;
        std::istringstream words(line.substr(14));
        for (std::string w; words >> w;)
            if (size_t eq = w.find('='); eq != std::string::npos)
                pin[w.substr(0, eq)] = w.substr(eq + 1);
        const std::string zero = "vexel_adder_zero" + std::to_string(n++);
        o << ".names " << zero << "\n";
        auto in_pin = [&](const char *p) { return pin.count(p) ? pin[p] : zero; };
        const std::string a = in_pin("a"), b = in_pin("b"), c = in_pin("cin");
        if (pin.count("sumout"))
            o << ".names " << a << " " << b << " " << c << " " << pin["sumout"] << "\n100 1\n010 1\n001 1\n111 1\n";
        if (pin.count("cout"))
            o << ".names " << a << " " << b << " " << c << " " << pin["cout"] << "\n11- 1\n1-1 1\n-11 1\n";
    }
    std::ofstream(out) << o.str();
    return out;
}

} // namespace vexel_test
