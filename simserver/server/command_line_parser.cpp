/*
 * Implements a small option parser around one shared Parser object. Options add themselves to it
 * on construction; Parse then resets them, walks the arguments in order and hands each value to
 * the matching option, which checks and stores it. The outcome is left in state, optionText and
 * valueText, from which PrintError builds its message. Options must therefore exist before Parse
 * runs, and their values are meaningful after it. Stored texts are pointers to the arguments, not
 * copies, so argv has to outlive their use.
 */
#include "command_line_parser.h"

#include <algorithm>
#include <cstring>

namespace clopt {

namespace {

// Null equals nothing, not even null, so an option without a name or alias can never match by
// accident.
bool Equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

void PutBlanks(FILE* out, size_t n) {
    for (size_t i = 0; i < n; ++i) std::fputc(' ', out);
}

// Writes a help text, following each of its line ends by `continuation` blanks
// so that continued lines stay in the help column.
void PutHelp(FILE* out, const char* help, size_t continuation) {
    for (const char* p = help; *p; ++p) {
        std::fputc(*p, out);
        if (*p == '\n') PutBlanks(out, continuation);
    }
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above any base used here, so the caller's check against the base refuses such
    // characters too.
    return 99;
}

// Reads the whole text as an unsigned 64-bit number. Signs, blanks, leftover
// characters and numbers that do not fit in 64 bits are refused: a value that
// is not plainly a number must never turn into some other number.
bool ParseUnsigned(const char* text, bool hexOnly, uint64_t& out) {
    // The prefix picks the base: "0x1F" is 31, "010" is octal 8, and "10" is ten. With hexOnly
    // "010" is 16 instead. A lone "0" stays decimal, because taking it as an octal prefix would
    // leave no digits.
    unsigned base = 10;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (hexOnly) {
        base = 16;
    } else if (p[0] == '0' && p[1] != '\0') {
        base = 8;
        ++p;
    }
    // Refuses an empty text and a bare "0x".
    if (*p == '\0') return false;
    uint64_t value = 0;
    for (; *p; ++p) {
        const int d = DigitValue(*p);
        if (d >= static_cast<int>(base)) return false;
        // Tests for overflow before multiplying, as afterwards the value would already have
        // wrapped. In base 10 with value 1844674407370955161, the digit 5 still fits and gives
        // exactly UINT64_MAX, while 6 is refused.
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return false;
        value = value * base + static_cast<uint64_t>(d);
    }
    // Written only on success; a refused text leaves the caller's number alone.
    out = value;
    return true;
}

}  // namespace

// ---- Option ---------------------------------------------------------------

Option::Option(const char* name, const char* argName) : name(name), argName(argName) {
    Parser::Instance().Register(this);
}

Option::~Option() { Parser::Instance().Unregister(this); }

// Handles the attributes that all option types share. False means the tag is not one of them,
// which lets the constructors go on to their own tags. Alias and hidden alias fill the same field,
// so the later one replaces the earlier.
bool Option::ApplyCommon(const Attr& attr) {
    switch (attr.tag) {
        case Attr::kHidden: hidden = attr.byte; return true;
        case Attr::kAlias: alias = attr.text; aliasHidden = 0; return true;
        case Attr::kHiddenAlias: alias = attr.text; aliasHidden = 1; return true;
        case Attr::kRequired: required = attr.byte; return true;
        case Attr::kSkipRequired: skipRequired = attr.byte; return true;
        case Attr::kHelp: help = attr.text; return true;
        default: return false;
    }
}

// Builds the usage form of one option in a string the caller can reuse. Brackets mark what may be
// left out: "[--port <port-number>]", "[--single-run|-s]", "[+ <feature>]..." for a repeatable
// option, and "[<elf-file>]" for one without a name.
void Option::FormatSynopsis(const Option& option, std::string& out) {
    out.clear();
    if (!option.required) out += '[';
    if (option.name) out += option.name;
    if (option.alias && !option.aliasHidden) {
        out += '|';
        out += option.alias;
    }
    if (option.argName && option.name) out += ' ';
    if (option.argName) out += option.argName;
    if (!option.required) out += ']';
    if (option.repeatable) out += "...";
}

// ---- Bool -----------------------------------------------------------------

Bool::Bool(const char* name, Attrs attrs) : SingleOption(name, nullptr) {
    for (const Attr& a : attrs) {
        if (!ApplyCommon(a) && a.tag == Attr::kBoolDefault) defaultValue = a.byte;
    }
    value = defaultValue;
}

// Null stands for the bare switch and turns it on. With "=" only 1, true, 0 and false are
// accepted, in lower case; "--verbose=" with nothing after it is refused.
int Bool::Take(const char* text) {
    if (!text || Equals(text, "1") || Equals(text, "true")) {
        value = 1;
    } else if (Equals(text, "0") || Equals(text, "false")) {
        value = 0;
    } else {
        return kStateIllegalValue;
    }
    return kStateOk;
}

// ---- Int ------------------------------------------------------------------

Int::Int(const char* name, const char* argName, Attrs attrs) : SingleOption(name, argName) {
    for (const Attr& a : attrs) {
        if (ApplyCommon(a)) continue;
        switch (a.tag) {
            case Attr::kIntDefault: defaultValue = a.number; break;
            case Attr::kHex: hex = a.byte; break;
            case Attr::kMin: min = a.number; break;
            case Attr::kMax: max = a.number; break;
            default: break;
        }
    }
    value = defaultValue;
}

// Both limits are inclusive: with Max(65535), 65535 passes and 65536 is refused. The value changes
// only when every check has passed.
int Int::Take(const char* text) {
    if (!text || *text == '\0') return kStateIllegalValue;
    uint64_t v = 0;
    if (!ParseUnsigned(text, hex != 0, v)) return kStateIllegalValue;
    if (v < min || v > max) return kStateIllegalValue;
    value = v;
    return kStateOk;
}

// ---- Str ------------------------------------------------------------------

Str::Str(const char* name, const char* argName, Attrs attrs) : SingleOption(name, argName) {
    for (const Attr& a : attrs) {
        if (!ApplyCommon(a) && a.tag == Attr::kStrDefault) defaultValue = a.text;
    }
    value = defaultValue;
}

// An empty text is refused, so "--log=" is an error and not a log without a name.
int Str::Take(const char* text) {
    if (!text || *text == '\0') return kStateIllegalValue;
    value = text;
    return kStateOk;
}

// ---- StrList --------------------------------------------------------------

StrList::StrList(const char* name, const char* argName, Attrs attrs) : Option(name, argName) {
    repeatable = 1;
    for (const Attr& a : attrs) ApplyCommon(a);
}

int StrList::Parse(const char* text) {
    if (!text || *text == '\0') return kStateIllegalValue;
    values.push_back(text);
    given = 1;
    return kStateOk;
}

// Without this a second Parse would append to the values of the first.
void StrList::Reset() {
    values.clear();
    given = 0;
}

// ---- Parser ---------------------------------------------------------------

Parser& Parser::Instance() {
    // Created on first use and never deleted, so that options with static lifetime can still
    // unregister while the process ends.
    static Parser* parser = new Parser();  // lives until the process ends
    return *parser;
}

// Leaves a null in the option's place, so the other entries do not move. Parse removes the nulls
// when it starts; PrintUsage, which is const, has to skip them.
void Parser::Unregister(Option* option) {
    std::replace(options_.begin(), options_.end(), option, static_cast<Option*>(nullptr));
}

// Meeting a skipRequired option lifts the check for required options for the whole run, even if
// its value is then refused.
int Parser::ParseOne(Option* option, const char* value) {
    if (option->skipRequired) checkRequired_ = false;
    return option->Parse(value);
}

// Stops at the first problem and returns false with state and texts describing it. Asking for help
// also returns false, with kStateHelp. Options handled before that point keep their new values.
bool Parser::Parse(int argc, const char* const* argv) {
    // 1. Program name without its folders.
    if (argc <= 0 || !argv || !argv[0]) {
        programName = "?";
    } else {
        std::string prog = argv[0];
        const size_t slash = prog.find_last_of('/');
        if (slash != std::string::npos) prog = prog.substr(slash + 1);
        const size_t backslash = prog.find_last_of('\\');
        if (backslash != std::string::npos) prog = prog.substr(backslash + 1);
        programName = prog;
    }

    // 2. Drop the entries of destroyed options, reset the others, collect prefixes.
    options_.erase(std::remove(options_.begin(), options_.end(), nullptr), options_.end());
    prefixes_.clear();
    state = kStateOk;
    optionText.clear();
    valueText.clear();
    checkRequired_ = true;
    // The first character of an argument alone decides whether it is an option, so each name and
    // alias must begin with '+', '-' or '!'. Only characters really in use become prefixes:
    // without an option starting with '!', "!x" is a plain argument.
    for (Option* o : options_) {
        o->Reset();
        for (const char* n : {o->name, o->alias}) {
            if (!n || !*n) continue;
            if (n[0] != '+' && n[0] != '-' && n[0] != '!') {
                state = kStateBadConfig;
                optionText = n;
                return false;
            }
            if (prefixes_.find(n[0]) == std::string::npos) prefixes_ += n[0];
        }
    }
    auto isPrefix = [&](const char* arg) { return arg[0] != '\0' && prefixes_.find(arg[0]) != std::string::npos; };
    auto matches = [](const Option* o, const char* text) { return Equals(o->name, text) || Equals(o->alias, text); };

    // 3. The arguments, in order.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        // Help is recognised only when its turn comes, so an error in an earlier argument is
        // reported instead.
        if (std::strcmp(arg, "--help") == 0) {
            state = kStateHelp;
            return false;
        }
        // Assume failure; only an option that takes the argument changes this.
        state = kStateNoMatch;
        optionText = arg;
        valueText.clear();

        if (isPrefix(arg)) {
            // The split is at the first '=', so "--arg=a=b" gives the value "a=b". This form also
            // passes values that begin with a prefix character, such as "--arg=-v". The part
            // before '=' must be a full name or alias: "+a=b" is not tried as a short form.
            const char* eq = std::strchr(arg, '=');
            if (eq) {
                optionText.assign(arg, static_cast<size_t>(eq - arg));
                valueText = eq + 1;
                for (Option* o : options_) {
                    if (matches(o, optionText.c_str())) state = ParseOne(o, eq + 1);
                }
            } else {
                Option* match = nullptr;
                for (Option* o : options_) {
                    if (matches(o, arg)) {
                        match = o;
                        break;
                    }
                }
                if (match) {
                    if (match->TakesValue()) {
                        // A following argument that looks like an option is not swallowed: "--log
                        // --verbose" reports a missing value for --log.
                        if (i + 1 >= argc || !argv[i + 1] || isPrefix(argv[i + 1])) {
                            state = kStateMissingValue;
                        } else {
                            // Moves past the value too, so the loop does not take it for an
                            // argument of its own.
                            const char* value = argv[++i];
                            valueText = value;
                            state = ParseOne(match, value);
                        }
                    } else {
                        // No value is looked for here, so the next argument is handled on its own.
                        state = ParseOne(match, nullptr);
                    }
                } else {
                    // Short forms such as "+dsp": a value-taking option whose
                    // name (at most two characters) begins the argument.
                    const size_t argLen = std::strlen(arg);
                    for (Option* o : options_) {
                        if (!o->TakesValue() || !o->name) continue;
                        const size_t nameLen = std::strlen(o->name);
                        if (nameLen > 2 || nameLen >= argLen) continue;
                        if (std::strncmp(arg, o->name, nameLen) != 0) continue;
                        // For "+dsp" and the name "+" this is "dsp".
                        const char* rest = arg + nameLen;
                        optionText = o->name;
                        valueText = rest;
                        state = ParseOne(o, rest);
                        if (state != kStateOk) optionText.assign(arg, 2);
                        break;
                    }
                    if (state == kStateNoMatch) optionText = arg;
                }
            }
        } else {
            // Plain arguments go to the first option without a name. If there is none, the state
            // remains kStateNoMatch and the argument is reported as unrecognised.
            for (Option* o : options_) {
                if (o->name) continue;
                valueText = arg;
                state = ParseOne(o, arg);
                if (state != kStateOk) optionText = o->argName ? o->argName : "";
                break;
            }
        }
        if (state != kStateOk) return false;
    }

    // 4. Required options.
    if (checkRequired_) {
        // Reports the first missing option in order of construction; one without a name is shown
        // by its argument name.
        for (Option* o : options_) {
            if (o->required && !o->given) {
                state = kStateRequired;
                optionText = o->name ? o->name : (o->argName ? o->argName : "");
                return false;
            }
        }
    }
    state = kStateOk;
    return true;
}

void Parser::PrintUsage(FILE* out, unsigned flags) const {
    // "Usage: " has 7 characters, so this is the column just after the program name, where
    // continued lines start. For a name of 9 characters it is 16.
    size_t indent = programName.size() + 7;
    // The low ten bits of flags hold the width. Only the wrapped list further down uses it; the
    // table never breaks its lines.
    const size_t width = (flags & UsageWidth) ? (flags & 0x3FF) : 80;
    std::fputs("Usage: ", out);
    std::fputs(programName.c_str(), out);
    std::string synopsis;

    if (flags & UsageTable) {
        if (!(flags & UsageWidth)) std::fputs(" <OPTIONS>", out);
        for (const Option* o : options_) {
            if (!o || o->hidden || o->name) continue;
            Option::FormatSynopsis(*o, synopsis);
            std::fputc(' ', out);
            std::fputs(synopsis.c_str(), out);
            break;
        }
        if (flags & UsageWidth) std::fputs(" <OPTIONS>", out);
        std::fputc('\n', out);

        // The synopses are collected first because the help column depends on the longest one.
        std::vector<std::pair<const Option*, std::string>> entries;
        size_t column = 0;
        for (const Option* o : options_) {
            if (!o || o->hidden) continue;
            // A nameless option without help has nothing to add to the table.
            if (!o->name && !o->help) continue;
            Option::FormatSynopsis(*o, synopsis);
            column = std::max(column, synopsis.size());
            entries.emplace_back(o, synopsis);
        }
        if (entries.empty()) return;
        std::fputs("<OPTIONS>:\n", out);
        indent += 1;
        for (const auto& [o, syn] : entries) {
            PutBlanks(out, indent);
            std::fputs(syn.c_str(), out);
            if (o->help) {
                // column is the longest synopsis, so the difference cannot go below zero. With
                // indent 17, column 30 and a synopsis of 20 characters, 13 blanks follow and the
                // help starts at 50, which is also the continuation width passed next.
                PutBlanks(out, column - syn.size() + 3);
                PutHelp(out, o->help, column + indent + 3);
            }
            std::fputc('\n', out);
        }
        return;
    }

    size_t lineLength = indent;
    bool anyHelp = false;
    size_t longestLabel = 0;
    for (const Option* o : options_) {
        if (!o || o->hidden) continue;
        Option::FormatSynopsis(*o, synopsis);
        // Breaks the line before a synopsis that would cross the width. The second condition keeps
        // a synopsis wider than a whole line from leaving an empty line before it.
        if (lineLength + 1 + synopsis.size() > width && lineLength != indent) {
            std::fputc('\n', out);
            PutBlanks(out, indent);
            lineLength = indent;
        }
        std::fputc(' ', out);
        std::fputs(synopsis.c_str(), out);
        lineLength += 1 + synopsis.size();
        if (o->help) {
            anyHelp = true;
            const char* label = o->argName ? o->argName : (o->name ? o->name : "");
            longestLabel = std::max(longestLabel, std::strlen(label));
        }
    }
    std::fputc('\n', out);
    if (!anyHelp) return;
    std::fputc('\n', out);
    // Visits the same options that were measured above, so no label is longer than longestLabel
    // and the subtraction cannot wrap around.
    for (const Option* o : options_) {
        if (!o || o->hidden || !o->help) continue;
        const char* label = o->argName ? o->argName : (o->name ? o->name : "");
        PutBlanks(out, indent + 1);
        std::fputs(label, out);
        PutBlanks(out, longestLabel - std::strlen(label) + 3);
        PutHelp(out, o->help, longestLabel + indent + 4);
        std::fputc('\n', out);
    }
}

// Reports the result of the last Parse. After "--port 70000" the line ends in "illegal argument
// value for option --port: '70000'".
void Parser::PrintError(FILE* out, unsigned flags) const {
    // A negative state prints the usage alone, without an error line.
    if (state < 0) {
        PrintUsage(out, flags);
        return;
    }
    if (!(flags & UsageNoUsageOnError)) PrintUsage(out, flags);
    std::fprintf(out, "%s: error: ", programName.c_str());
    const char* opt = optionText.c_str();
    switch (state) {
        case kStateNoMatch: std::fprintf(out, "unrecognized option: %s\n", opt); break;
        case kStateMissingValue: std::fprintf(out, "option %s requires argument\n", opt); break;
        case kStateIllegalValue:
            std::fprintf(out, "illegal argument value for option %s: '%s'\n", opt, valueText.c_str());
            break;
        case kStateGivenTwice: std::fprintf(out, "ambiguous use of option: %s\n", opt); break;
        case kStateRequired: std::fprintf(out, "the following option is required: %s\n", opt); break;
        case kStateBadConfig: std::fprintf(out, "bad clopt configuration: %s\n", opt); break;
        default: std::fputs("unknown\n", out); break;
    }
}

}  // namespace clopt
