#include "report_name.h"

namespace launcher {
namespace {

constexpr unsigned long kMostDigits = 9;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` starts with `prefix`, without regard to ASCII case; gives
// what follows.
bool starts_with(const char *text, const char *prefix, const char *&rest)
{
    while (*prefix != '\0') {
        if (lower(*text) != *prefix) {
            return false;
        }
        ++text;
        ++prefix;
    }
    rest = text;
    return true;
}

}  // namespace

bool report_number(const char *name, unsigned long &number)
{
    const char *digits = nullptr;
    if (!starts_with(name, kReportPrefix, digits) || *digits < '1' || *digits > '9') {
        return false;
    }
    unsigned long value = 0;
    unsigned long count = 0;
    const char *next = digits;
    while (*next >= '0' && *next <= '9') {
        if (++count > kMostDigits) {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(*next - '0');
        ++next;
    }
    const char *rest = nullptr;
    if (!starts_with(next, kReportSuffix, rest) || *rest != '\0') {
        return false;
    }
    number = value;
    return true;
}

bool claim_report(unsigned long highest, Claim (*try_create)(unsigned long number, void *context),
                  void *context, unsigned long &number, unsigned long attempts)
{
    for (unsigned long candidate = highest + 1; attempts > 0; ++candidate, --attempts) {
        switch (try_create(candidate, context)) {
        case Claim::Created: number = candidate; return true;
        case Claim::Refused: return false;
        case Claim::Exists: break;
        }
    }
    return false;
}

}  // namespace launcher
