#pragma once
// What a published folder's update.json says now (read by the launcher's own reader), and the
// rules a new sequence must keep against it: launchers keep the highest sequence they accepted,
// so one below the published one is refused by every player who saw it, and one far ahead of
// the clock leaves every later publication below it.
#include <cstdint>
#include <optional>
#include <string>

namespace publish {

// The risk an option must name to pass a sequence those rules refuse.
extern const char kLockoutOption[];

struct PublishedState {
    bool present = false;  // DIR/update.json exists
    std::optional<uint64_t> sequence;
    std::optional<int64_t> expires;  // Unix seconds
    std::optional<std::string> target;
    std::optional<std::string> retired;  // RetireKey: launchers that accepted it hold that key retired
};

// False (with the reason) when DIR/update.json exists but cannot be read or is no manifest the
// launcher reads; a folder without one is an empty state.
bool ReadPublishedState(const std::string& dir, PublishedState& state, std::string& error);

// How far ahead of the clock a sequence may go (the default sequence is the Unix time).
constexpr uint64_t kMaxSequenceLead = 86400;

// Whether sequence may follow the published one at now: not below it (unless lowering is
// allowed: a first retirement starts the count again) and not more than kMaxSequenceLead ahead of
// now (unless it merely follows the published one by one). accept_risk passes both, except that
// a sequence below the published one is refused whatever when lowering is not allowed at all.
enum class Lowering { Refused, WithRisk, Allowed };
bool CheckNewSequence(uint64_t sequence, const std::optional<uint64_t>& published, int64_t now, Lowering lowering,
                      bool accept_risk, std::string& error);

}  // namespace publish
