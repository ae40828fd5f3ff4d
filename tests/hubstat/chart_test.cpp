// The traffic chart of hubstat's page: its value axis (a round top just
// above the largest value, steps in the unit of the labels), period labels
// that stay inside the picture, lines that stay visible on top of each
// other, a title that says what it counts, a legend that wraps.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hubstat/html_report.h"
#include "tests/hubstat/html_check.h"

namespace {

struct AxisCase {
    const char* name;
    long long most;
    std::vector<std::string> labels;
};

const AxisCase AXIS_CASES[] = {
    {"nothing", 0, {"0", "1 B"}},
    {"a few bytes", 7, {"0", "2 B", "4 B", "6 B", "8 B"}},
    {"decimal bytes", 1000, {"0", "200 B", "400 B", "600 B", "800 B", "1000 B"}},
    {"three thousand bytes in whole KiB", 3000, {"0", "1 KiB", "2 KiB", "3 KiB"}},
    {"2.2 KiB tops at 2.5, not 3.9", 2253, {"0", "0.5 KiB", "1 KiB", "1.5 KiB", "2 KiB", "2.5 KiB"}},
    {"exactly 1 KiB", 1024, {"0", "0.2 KiB", "0.4 KiB", "0.6 KiB", "0.8 KiB", "1 KiB"}},
    {"just above 4 MiB", 4 * 1048576LL + 1, {"0", "1 MiB", "2 MiB", "3 MiB", "4 MiB", "5 MiB"}},
    {"hundreds of GiB", 700 * 1073741824LL, {"0", "200 GiB", "400 GiB", "600 GiB", "800 GiB"}},
    {"the largest total", 9223372036854775807LL, {"0", "2 EiB", "4 EiB", "6 EiB", "8 EiB"}},
};

class ValueAxisCases : public testing::TestWithParam<AxisCase> {};

TEST_P(ValueAxisCases, RoundTopJustAboveTheLargestValueInTheLabelsUnit) {
    const AxisCase& c = GetParam();
    const hubstat::ValueAxis axis = hubstat::value_axis(c.most);
    EXPECT_EQ(axis.labels, c.labels);
    ASSERT_EQ(axis.labels.size(), static_cast<size_t>(axis.steps) + 1);
    const double top = axis.step * axis.steps;
    EXPECT_GE(top, static_cast<double>(c.most));
    EXPECT_LT(top - axis.step, static_cast<double>(std::max(c.most, 1LL)));  // one step less would not reach it
    EXPECT_LE(axis.steps, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueAxisCases, testing::ValuesIn(AXIS_CASES),
                         [](const testing::TestParamInfo<AxisCase>& i) {
                             std::string n;
                             for (char ch : std::string(i.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// A report of `days` days of December 2026 in which every site of `sites`
// has the same traffic each day.
hubstat::Report equal_sites(const std::vector<std::string>& sites, int days) {
    hubstat::Report r;
    r.sites = sites;
    for (int d = 1; d <= days; ++d) {
        char period[32];
        std::snprintf(period, sizeof period, "2026-12-%02d", d);
        r.periods.push_back(period);
        for (const std::string& s : sites) {
            hubstat::TrafficRow t;
            t.period = period, t.site = s, t.sent_mails = 1, t.sent_bytes = 100L * d, t.received_mails = 1;
            t.received_bytes = 1000;
            r.traffic.push_back(t);
        }
    }
    return r;
}

// The strict reader takes whole pages only.
html_check::Page parse_piece(const std::string& piece) { return html_check::parse("<!DOCTYPE html>\n" + piece); }

double number_attr(const html_check::Node* n, const char* name) { return std::atof(n->attr(name).c_str()); }

TEST(HubstatChart, EveryPeriodLabelStaysInsideThePictureAndTheLastIsShown) {
    for (int days : {1, 2, 7, 30, 31}) {
        const std::string svg = hubstat::svg_timeline(equal_sites({"alpha"}, days));
        const auto page = parse_piece(svg);
        ASSERT_TRUE(page.ok) << page.error;
        const auto chart = page.root.all("svg", "timeline")[0];
        const double width = number_attr(chart, "width");
        const auto labels = chart->all("text", "x-label");
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front()->inner_text(), "2026-12-01") << days;
        EXPECT_EQ(labels.back()->inner_text(), "2026-12-" + std::string(days < 10 ? "0" : "") + std::to_string(days))
            << days;
        double previous_right = -1;
        for (const auto* l : labels) {
            const double half = 10 * 9.6 / 2, x = number_attr(l, "x");
            EXPECT_GE(x - half, 0) << days;
            EXPECT_LE(x + half, width) << days << ": " << l->inner_text();
            EXPECT_GT(x - half, previous_right) << days << ": labels overlap at " << l->inner_text();
            previous_right = x + half;
        }
        for (const auto* l : chart->all("text", "y-label")) {
            const double x = number_attr(l, "x");  // right-aligned
            EXPECT_GE(x - static_cast<double>(l->inner_text().size()) * 9.6, 0) << l->inner_text();
        }
    }
}

TEST(HubstatChart, TheAxisTopsAtARoundFigureJustAboveTheBusiestDay) {
    // The busiest day: 3100 + 1000 bytes = 4.0 KiB, so the axis ends at 5 KiB.
    const auto page = parse_piece(hubstat::svg_timeline(equal_sites({"alpha", "beta"}, 31)));
    ASSERT_TRUE(page.ok) << page.error;
    const auto labels = page.root.all("text", "y-label");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back()->inner_text(), "5 KiB");
    EXPECT_EQ(labels[1]->inner_text(), "1 KiB");
}

TEST(HubstatChart, TwoEqualSeriesAreDrawnDifferentlyAndSaySo) {
    const hubstat::Report r = equal_sites({"alpha", "beta"}, 3);
    const auto page = parse_piece(hubstat::svg_timeline(r));
    ASSERT_TRUE(page.ok) << page.error;
    const auto series = page.root.all("g", "series");
    ASSERT_EQ(series.size(), 2u);
    const auto* first = series[0]->all("polyline")[0];
    const auto* second = series[1]->all("polyline")[0];
    EXPECT_EQ(first->attr("points"), second->attr("points"));  // the same figures ...
    EXPECT_NE(first->attr("stroke"), second->attr("stroke"));   // ... in other colours,
    EXPECT_NE(first->attr("stroke-dasharray"), second->attr("stroke-dasharray"));  // the later one with gaps
    const auto* dot1 = series[0]->all("circle")[0];
    const auto* dot2 = series[1]->all("circle")[0];
    EXPECT_NE(dot1->attr("r") + dot1->attr("fill"), dot2->attr("r") + dot2->attr("fill"));  // and other markers

    // The picture says what it counts; the legend draws the same keys.
    EXPECT_EQ(page.root.all("text", "title")[0]->inner_text(), "Bytes per day and site, sent and received");
    const auto legend = parse_piece(hubstat::timeline_legend(r));
    ASSERT_TRUE(legend.ok) << legend.error;
    const auto items = legend.root.all("li");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->inner_text(), "alpha");
    EXPECT_EQ(items[1]->all("line")[0]->attr("stroke-dasharray"), second->attr("stroke-dasharray"));
    EXPECT_EQ(items[1]->all("circle")[0]->attr("r"), dot2->attr("r"));
}

}  // namespace
