// Reading the report page of a run (tools/vexel/vexel_html.h) as a test does: the cells of its
// summary, the attributes of its charts, and the checks of its figures against the JSON summary of
// the same run. Works on the page as written and on the DOM a browser dumps of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace vexel_test {

// The text of the first element of class cls in the summary row of clock i (up to its first '<').
inline std::string page_cell(const std::string &page, size_t clock, const std::string &cls)
{
    const size_t row = page.find("<tr data-clock=\"" + std::to_string(clock) + "\"");
    if (row == std::string::npos)
        return "(no row)";
    const size_t end = page.find("</tr>", row);
    const size_t at = page.find("class=\"" + cls, row);
    if (at == std::string::npos || at > end)
        return "(no cell)";
    const size_t open = page.find('>', at) + 1;
    std::string text = page.substr(open, page.find('<', open) - open);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The value of attribute name of the element whose id is id ("(none)" when either is missing).
inline std::string page_attribute(const std::string &page, const std::string &id, const std::string &name)
{
    const size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "(none)";
    const size_t tag_end = page.find('>', at);
    const size_t a = page.find(" " + name + "=\"", page.rfind('<', at));
    if (a == std::string::npos || a > tag_end)
        return "(none)";
    const size_t v = a + name.size() + 3;
    return page.substr(v, page.find('"', v) - v);
}

inline size_t page_count(const std::string &page, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = page.find(needle); at != std::string::npos; at = page.find(needle, at + needle.size()))
        ++n;
    return n;
}

inline std::string json_mhz(const nlohmann::json &v)
{
    if (!v.is_number())
        return "n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v.get<double>());
    return b;
}

inline std::string json_ns(const nlohmann::json &v)
{
    if (!v.is_number())
        return "n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v.get<double>() / 1000.0);
    return b;
}

// The page of `vexel retime --json --html` shows the JSON's figures: per clock its Fmax, slacks and
// registers before and after, and a slack histogram whose worst end points are the clock's setup
// slacks before and after.
inline void expect_retime_page_matches(const std::string &page, const nlohmann::json &j)
{
    ASSERT_TRUE(j.contains("clocks")) << j.dump();
    ASSERT_NE(page.find("id=\"summary\""), std::string::npos);
    for (size_t i = 0; i < j["clocks"].size(); ++i) {
        const nlohmann::json &c = j["clocks"][i];
        SCOPED_TRACE("clock " + c["name"].get<std::string>());
        EXPECT_EQ(page_cell(page, i, "fmax-before"), json_mhz(c["fmax_before_mhz"]));
        EXPECT_EQ(page_cell(page, i, "fmax-after"), json_mhz(c["fmax_after_mhz"]));
        EXPECT_EQ(page_cell(page, i, "setup-before"), json_ns(c["setup_slack_before_ps"]));
        EXPECT_EQ(page_cell(page, i, "setup-after"), json_ns(c["setup_slack_after_ps"]));
        EXPECT_EQ(page_cell(page, i, "hold-before"), json_ns(c["hold_slack_before_ps"]));
        EXPECT_EQ(page_cell(page, i, "hold-after"), json_ns(c["hold_slack_after_ps"]));
        EXPECT_EQ(page_cell(page, i, "registers-before"), c["registers_before"].dump());
        EXPECT_EQ(page_cell(page, i, "registers-after"),
                  c["registers_after"].is_null() ? std::string("n/a") : c["registers_after"].dump());
        const std::string h = "histogram-" + std::to_string(i);
        if (c["setup_slack_before_ps"].is_number()) {
            EXPECT_EQ(page_attribute(page, h, "data-min-before"), c["setup_slack_before_ps"].dump());
            EXPECT_GT(std::stoi(page_attribute(page, h, "data-count-before")), 0);
        }
        if (c["setup_slack_after_ps"].is_number()) {
            EXPECT_EQ(page_attribute(page, h, "data-min-after"), c["setup_slack_after_ps"].dump());
        }
    }
}

// The page of `vexel fast-forward --json --html`: a row per step whose Fmax cells are the JSON's,
// a bar per clock and step (and before), the recommendations listed.
inline void expect_fast_forward_page_matches(const std::string &page, const nlohmann::json &j)
{
    ASSERT_TRUE(j.contains("steps")) << j.dump();
    EXPECT_EQ(page_attribute(page, "ff-chart", "data-steps"), std::to_string(j["steps"].size()));
    for (const nlohmann::json &step : j["steps"]) {
        const std::string row_key = "<tr data-step=\"" + step["step"].dump() + "\"";
        const size_t row = page.find(row_key);
        ASSERT_NE(row, std::string::npos) << row_key;
        const std::string text = page.substr(row, page.find("</tr>", row) - row);
        for (const auto &[clock, fmax] : step["fmax_mhz"].items())
            EXPECT_NE(text.find("<td class=\"fmax\">" + (fmax.is_number() ? json_mhz(fmax) : std::string("unbounded")) + "</td>"),
                      std::string::npos)
                << "step " << step["step"] << " clock " << clock << ": " << text;
    }
    EXPECT_NE(page.find("id=\"ff-recommendations\""), std::string::npos);
    for (const nlohmann::json &r : j["recommendations"])
        EXPECT_NE(page.find("data-type=\"" + r["type"].dump() + "\""), std::string::npos) << r.dump();
}

} // namespace vexel_test
