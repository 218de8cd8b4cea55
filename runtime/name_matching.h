// Matching one written component of a name against its folder without regard to case,
// for the resolution of names (names.cpp).
#pragma once

#include "host.h"
#include "text.h"

// Whether two names differ at most in the case of a to z.
bool same_without_case(const Text& a, const Text& b);

// A directory's path made the path of one more component in it.
void append_component(Text& path, const Text& component);

// What a look at a component told. found: it is in its directory, under its exact name or
// else under the first name in byte order that differs only in case. kind: what it names,
// links followed, where a look told it; missing where that is unknown. real: where the
// path with its links followed is: unknown; the path itself (same); the real path given
// (followed); or the path as it stands, where the host cannot follow its links (as_is).
enum class Real { unknown, same, followed, as_is };

struct Match {
    bool found = false;
    EntryKind kind = EntryKind::missing;
    Real real = Real::unknown;
};

// Matches a component against the directory whose path is given, and makes that the path
// of the entry it found, or of the component as written when there is none. folder_real:
// the directory's path has its links followed; real_wanted: the entry's real path is
// wanted (in real, as match.real tells).
Match matching_entry(Text& path, bool folder_real, const Text& component, bool real_wanted, Text& real);
