// Matching one written component of a name against its folder without regard to case,
// for the resolution of names (names.cpp).
#pragma once

#include "host.h"
#include "text.h"

// Whether two names differ at most in the case of a to z.
bool same_without_case(const Text& a, const Text& b);

// A directory's path made the path of one more component in it.
void append_component(Text& path, const Text& component);

// What a look at a component told: found, under its exact name or else the first in byte
// order that differs only in case; kind, links followed (missing where unknown); real, where
// its path with links followed is (the path itself, the real path given, or as it stands).
enum class Real { unknown, same, followed, as_is };

struct Match {
    bool found = false;
    EntryKind kind = EntryKind::missing;
    Real real = Real::unknown;
};

// Matches a component in the directory whose path is given, and makes path that of the entry
// found, or of the component as written; folder_real: the path has its links followed;
// real_wanted: the entry's real path is wanted (in real, as match.real tells).
Match matching_entry(Text& path, bool folder_real, const Text& component, bool real_wanted, Text& real);
