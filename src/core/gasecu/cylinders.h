#pragma once

namespace kestro {

// The most cylinders a Gas ECU drives: the rows of every per-cylinder table, panel and test.
inline constexpr int KestroMaxCylinders = 8;

}  // namespace kestro
