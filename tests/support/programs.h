// The two programs under test, by name. Shared by every part of the suite
// (the trace checker and the scanning reference too), so that a program
// is named the same way everywhere.
#pragma once

namespace testing_support {

enum class Program { roamer, zigwalk };

constexpr Program bothPrograms[] = {Program::roamer, Program::zigwalk};

constexpr const char* programName(Program p) { return p == Program::roamer ? "roamer" : "zigwalk"; }

// The echo block's labels are padded to this width.
constexpr int labelWidth(Program p) { return p == Program::roamer ? 11 : 14; }

} // namespace testing_support
