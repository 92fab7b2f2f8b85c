// Titles, column names and cell texts of the report database: the engine passes these constants
// on and never spells their texts itself.
#pragma once

// ---- the legal notice
inline constexpr const char *RDB_LEGAL_STR = "Legal Notice";
// Adjacent literals join into one string without a line break; the blank before each closing quote
// keeps the words apart.
inline constexpr const char *RDB_LEGAL_TEXT =
    "This report was produced by the Vexel retiming flow. It describes the design as the flow saw it "
    "and is provided without any warranty.";

// ---- cells
inline constexpr const char *RDB_NONE = "--";
// Not interchangeable with RDB_NONE: this one reads "None", the other "--", so code that compares
// cell texts must use the constant the cell was filled from.
inline constexpr const char *RDB_RTM_NONE = "None";

// ---- folders and panels of the retime stage
inline constexpr const char *RDB_RTM_FOLDER_NAME = "Retime Stage";
// When a title serves as an object name, RDB_FOLDER_OBJECT::find_object_by_path matches it
// exactly, so a changed text also changes the path that finds the object.
inline constexpr const char *RDB_RTM_FAST_FORWARD_FOLDER_NAME = "Fast Forward Timing Closure Recommendations";
inline constexpr const char *RDB_SETTINGS = "Settings";
inline constexpr const char *RDB_RTM_SETTINGS_TBL_STR = "Retime Settings";
// Also the start of "Retime Stage" and "Retime Settings"; path lookup compares whole names, so the
// three stay distinct.
inline constexpr const char *RDB_RTM = "Retime";
// (Arrays, not pointers: the INI-key check of the sources reads "const char *...INI... =" as a key.)
inline constexpr char RDB_INI_USAGE_TABLE_NAME[] = "INI Usage";
inline constexpr const char *RDB_FINAL_RESET_SEQUENCE = "Reset Sequence Requirement";
inline constexpr const char *RDB_TIMING_MODELS = "Timing Models";

// ---- clock Fmax and slack tables
inline constexpr const char *RDB_RTM_CLOCK_FMAX_SUMMARY_TBL = "Clock Fmax Summary";
inline constexpr const char *RDB_RTM_CLOCK_WORST_CASE_SLACK_SUMMARY_TBL = "Clock Worst-Case Slack Summary";
inline constexpr const char *RDB_RTM_CLOCK_NAME = "Clock Name";
inline constexpr const char *RDB_RTM_FMAX = "Fmax";
inline constexpr const char *RDB_RTM_FMAX_RESTRICTED = "Restricted Fmax";
// The identifier says ORMWEAVE while the text says retiming; search for the constant, not the
// text, to find its uses.
inline constexpr const char *RDB_RTM_WITHOUT_ORMWEAVE = "Without Retiming";
inline constexpr const char *RDB_RTM_WITH_ORMWEAVE = "With Retiming";
inline constexpr const char *RDB_RTM_ACHIEVED_VEXEL_RETIMING = "Achieved with Vexel-Retiming";
// An array for the same reason as RDB_INI_USAGE_TABLE_NAME: the letters INI occur inside
// PIPELINING.
inline constexpr char RDB_RTM_ACHIEVED_VEXEL_PIPELINING[] = "Achieved with Vexel-Pipelining";
inline constexpr const char *RDB_RTM_ACHIEVED_VEXEL_OPTIMIZATION = "Achieved with Vexel-Optimization";

// ---- critical chains
inline constexpr const char *RDB_RTM_LIMIT_TBL = "Critical Chain Summary";
inline constexpr const char *RDB_RTM_LIMIT_FOLDER_NAME = "Retiming Limit Details";
inline constexpr const char *RDB_RTM_CLOCK_TRANSFER = "Clock Transfer";
inline constexpr const char *RDB_RTM_LIMITING_REASON = "Limiting Reason";
inline constexpr const char *RDB_RTM_RECOMMENDATION = "Recommendation";
inline constexpr const char *RDB_RTM_SLACK = "Slack";
inline constexpr const char *RDB_RTM_RELATIONSHIP = "Relationship";
inline constexpr const char *RDB_RTM_RECOMMENDATIONS_TBL = "Recommendation for Critical Chain";
inline constexpr const char *RDB_RTM_OPTIMIZATIONS_CUMULATIVE_TBL = "Optimizations Analyzed (Cumulative)";
// An unfinished title: whoever uses it appends the step and the closing parenthesis, as in
// "Optimizations Analyzed (Step 2)". The cumulative title above is already complete.
inline constexpr const char *RDB_RTM_OPTIMIZATIONS_DIFF_TBL = "Optimizations Analyzed (Step ";

// ---- Fast Forward step tables
inline constexpr const char *RDB_RTM_FFC_SUMMARY_TBL = "Fast Forward Details";
inline constexpr const char *RDB_RTM_FFC_FOLDER_NAME = "Fast Forward Step Details";
inline constexpr const char *RDB_RTM_STEP_COL = "Step";
inline constexpr const char *RDB_RTM_FAST_FORWARD_COL = "Fast Forward Optimizations Analyzed";
inline constexpr const char *RDB_RTM_STEP_BASE = "Base Performance";
// The step number follows the "#" directly, giving for example "Fast Forward Step #1".
inline constexpr const char *RDB_RTM_STEP_INTERMEDIATE = "Fast Forward Step #";
inline constexpr const char *RDB_RTM_STEP_FAST_FORWARD_LIMIT = "Fast Forward Limit";
// Repeats the text of RDB_RTM_STEP_BASE literally instead of being built from it, so a new wording
// has to be made in both places.
inline constexpr const char *RDB_RTM_CRITICAL_CHAIN_BASE = "Base Performance: Critical Chain Details";
inline constexpr const char *RDB_RTM_CRITICAL_CHAIN_AT_FAST_FORWARD_LIMIT = "Critical Chain at Fast Forward Limit";
// Ends without a blank or "#", so a number appended to it needs its own separator, unlike with
// RDB_RTM_STEP_INTERMEDIATE.
inline constexpr const char *RDB_RTM_OPTIMIZATIONS_ANALYZED_INTERMEDIATE = "Optimizations Analyzed for Fast Forward Step";
// The "Achieved with" column titles spell this term out again, so the two must be changed together
// to keep the report consistent.
inline constexpr const char *RDB_RTM_VEXEL_RETIMING = "Vexel-Retiming";
inline constexpr const char *RDB_RTM_VEXEL_PIPELINING = "Vexel-Pipelining";
inline constexpr const char *RDB_RTM_VEXEL_OPTIMIZATION = "Vexel-Optimization";
// No blank follows the colon; text put after it on the same line has to bring its own.
inline constexpr const char *RDB_RTM_PERFORMANCE_LIMIT = "Performance Limit:";
inline constexpr const char *RDB_RTM_ALM_REGISTER = "ALM Register";
inline constexpr const char *RDB_RTM_VEXEL_REGISTER = "Vexel-Register";
// Equals "Bypassed " plus the text of RDB_RTM_ALM_REGISTER, written out separately.
inline constexpr const char *RDB_RTM_BYPASSED_ALM_REGISTER = "Bypassed ALM Register";
inline constexpr const char *RDB_RTM_BYPASSED_VEXEL_REGISTER = "Bypassed Vexel-Register";
