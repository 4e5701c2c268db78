#pragma once
// Where users are asked to write when something inside the program fails;
// the texts of several messages end with it.

inline constexpr char kSupportAddress[] = "support@sonabelle.app";
