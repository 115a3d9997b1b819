/*
 * Reports on the manifest published in a folder and turns the time it has left into an exit code.
 * ParseOptions fills the option map, ReadPublishedState fills the state from --dir, and the
 * printed lines are then built from that state and the clock. The report goes to standard output;
 * the warning goes to standard error.
 */
#include "status.h"

#include <cstdio>
#include <ctime>

#include "cli.h"
#include "published_state.h"

namespace publish {

namespace {
constexpr int kExpiresSoon = 3;
}

int Status(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--dir", "--warn-days"}, o, error)) return Fail(error + "\n" + kUsage);
    if (!o.count("--dir")) return Fail(std::string("--dir is required\n") + kUsage);
    uint64_t warn_days = 7;
    if (o.count("--warn-days") && !ParseCount(o["--warn-days"], 3650, warn_days))
        return Fail("--warn-days takes 0 to 3650");
    PublishedState p;
    if (!ReadPublishedState(o["--dir"], p, error)) return Fail(error);
    if (!p.present) return Fail(o["--dir"] + "/update.json: no manifest published there");
    // Read once, so that the days printed and the warning below are judged from the same second.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (p.sequence) std::printf("sequence   %llu\n", static_cast<unsigned long long>(*p.sequence));
    else std::printf("sequence   none (launchers that saw one refuse this manifest)\n");
    std::printf("target     %s\n", p.target ? p.target->c_str() : "none");
    if (!p.expires) {
        std::printf("expires    never (release launchers refuse a manifest without Expires)\n");
    } else {
        // Whole days left, rounded down: 0 on the last day.
        const int64_t left = *p.expires > now ? (*p.expires - now) / 86400 : -1;
        // Without the -1, an expiry passed an hour ago would divide to 0, as division truncates
        // toward zero, and look like the last day.
        if (left < 0) std::printf("expires    %s (EXPIRED: launchers refuse it; resign now)\n", UtcText(*p.expires).c_str());
        else std::printf("expires    %s (%lld days left)\n", UtcText(*p.expires).c_str(), static_cast<long long>(left));
    }
    if (p.sequence)
        std::printf("launcher   -DZORVIK_MIN_SEQUENCE=%llu for a launcher built now (it then believes nothing older)\n",
                    static_cast<unsigned long long>(*p.sequence));
    // Compared in seconds, not printed days: with a window of 7, an expiry 7 days and 1 hour away
    // stays quiet.
    if (!p.expires || *p.expires - now < static_cast<int64_t>(warn_days) * 86400) {
        std::fprintf(stderr, "zorvik-publish: %s/update.json %s: re-sign it (zorvik-publish resign)\n", o["--dir"].c_str(),
                     !p.expires ? "has no expiry" : *p.expires <= now ? "has expired" : "expires within the warning days");
        return kExpiresSoon;
    }
    return 0;
}

}  // namespace publish
