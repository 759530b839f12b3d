// The report files in the user's folder: port-test-report-<n>.txt, where
// <n> is 1 to 9 digits without a leading 0. A new report takes the number
// after the highest there, so that the highest is the latest run, and each
// number is claimed by creating its file only where none exists: never
// reused, and launches at the same moment each get one of their own.
#pragma once

namespace launcher {

constexpr const char *kReportPrefix = "port-test-report-";
constexpr const char *kReportSuffix = ".txt";

// The number in a report's file name (as Windows compares names, without
// regard to case); false for any other name.
bool report_number(const char *name, unsigned long &number);

// What creating a report's file gave.
enum class Claim { Created, Exists, Refused };

// Tries `try_create(number, context)` from `highest + 1` on, past numbers
// whose file exists, until one is created (true, with its number) or the
// folder refuses (false). Gives up after `attempts` numbers that exist.
bool claim_report(unsigned long highest, Claim (*try_create)(unsigned long number, void *context),
                  void *context, unsigned long &number, unsigned long attempts = 10000);

}  // namespace launcher
