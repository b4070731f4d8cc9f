#pragma once
/// clopt: kelvo-sim's small command-line option library.
///
/// Options are objects of four kinds (Bool, Int, Str, StrList), each configured
/// by a list of attributes. Every option registers itself with the one
/// process-wide Parser when it is created; the parser matches the arguments,
/// lets each option check and store its value, and reports the first failure
/// by a numeric state. The parser never prints by itself and never throws.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace clopt {

/// One configuration attribute: a tag with a byte, a text or a number.
struct Attr {
    enum Tag : int {
        kHidden = 0,
        kAlias = 1,
        kHiddenAlias = 2,
        kRequired = 3,
        kSkipRequired = 4,
        kHelp = 5,
        kIntDefault = 6,
        kStrDefault = 7,
        kBoolDefault = 8,
        kHex = 9,
        kMin = 10,
        kMax = 11,
    };
    int tag;
    uint8_t byte = 0;
    const char* text = nullptr;
    uint64_t number = 0;
};

inline Attr Hidden(bool on = true) { return {Attr::kHidden, uint8_t(on)}; }
inline Attr Alias(const char* name) { return {Attr::kAlias, 0, name}; }
inline Attr HiddenAlias(const char* name) { return {Attr::kHiddenAlias, 0, name}; }
inline Attr Required(bool on = true) { return {Attr::kRequired, uint8_t(on)}; }
inline Attr SkipRequired(bool on = true) { return {Attr::kSkipRequired, uint8_t(on)}; }
inline Attr Help(const char* text) { return {Attr::kHelp, 0, text}; }
inline Attr IntDefault(uint64_t v) { return {Attr::kIntDefault, 0, nullptr, v}; }
inline Attr StrDefault(const char* text) { return {Attr::kStrDefault, 0, text}; }
inline Attr BoolDefault(bool on) { return {Attr::kBoolDefault, uint8_t(on)}; }
inline Attr Hex(bool on = true) { return {Attr::kHex, uint8_t(on)}; }
inline Attr Min(uint64_t v) { return {Attr::kMin, 0, nullptr, v}; }
inline Attr Max(uint64_t v) { return {Attr::kMax, 0, nullptr, v}; }

using Attrs = std::initializer_list<Attr>;

/// Parse results of an option and states of the parser.
enum State : int {
    kStateHelp = -1,          ///< "--help" was given
    kStateOk = 0,
    kStateNoMatch = 1,        ///< no option matches
    kStateMissingValue = 2,   ///< the option needs a value
    kStateIllegalValue = 3,   ///< the value was refused
    kStateGivenTwice = 4,     ///< an option was given twice
    kStateRequired = 5,       ///< a required option is missing
    kStateBadConfig = 6,      ///< an option name with a bad first character
};

/// Usage flags of Parser::PrintUsage and Parser::PrintError.
enum UsageFlags : unsigned {
    UsageNoUsageOnError = 0x1000,
    UsageTable = 0x2000,
    UsageWidth = 0x4000,  ///< the line width is the low 10 bits of the flags
};

/// Abstract base of the four option kinds.
class Option {
public:
    virtual ~Option();
    Option(const Option&) = delete;
    Option& operator=(const Option&) = delete;

    /// Checks and stores a value (null when the option takes none): a State.
    virtual int Parse(const char* value) = 0;
    /// Back to the default; clears `given`.
    virtual void Reset() = 0;

    /// "[name|alias <arg>]..." as the usage text shows the option.
    static void FormatSynopsis(const Option& option, std::string& out);

    bool TakesValue() const { return argName != nullptr; }

    const char* name = nullptr;     ///< with its leading dash(es), "+" or "!"; null when positional
    const char* alias = nullptr;
    const char* argName = nullptr;  ///< present when the option takes a value
    const char* help = nullptr;
    uint8_t hidden = 0;
    uint8_t aliasHidden = 0;
    uint8_t required = 0;
    uint8_t repeatable = 0;
    uint8_t given = 0;
    uint8_t skipRequired = 0;

protected:
    Option(const char* name, const char* argName);
    /// Applies the tags every kind accepts; returns false for a kind-specific tag.
    bool ApplyCommon(const Attr& attr);
};

/// A kind given at most once, with one value and its default: a second use is
/// refused, and Reset returns to the default.
template <typename T>
class SingleOption : public Option {
public:
    int Parse(const char* text) final {
        if (given) return kStateGivenTwice;
        const int state = Take(text);
        if (state == kStateOk) given = 1;
        return state;
    }
    void Reset() final {
        value = defaultValue;
        given = 0;
    }

    T value{};
    T defaultValue{};

protected:
    using Option::Option;
    /// Checks the text (null when the option takes none) and stores it in `value`: a State.
    virtual int Take(const char* text) = 0;
};

/// A switch: no value, "1"/"true" or "0"/"false".
class Bool : public SingleOption<uint8_t> {
public:
    Bool(const char* name, Attrs attrs = {});

private:
    int Take(const char* text) override;
};

/// An unsigned 64-bit number with optional bounds.
class Int : public SingleOption<uint64_t> {
public:
    Int(const char* name, const char* argName, Attrs attrs = {});

    uint64_t min = 0;
    uint64_t max = UINT64_MAX;
    uint8_t hex = 0;

private:
    int Take(const char* text) override;
};

/// A text; the value points into the argument itself (no copy).
class Str : public SingleOption<const char*> {
public:
    Str(const char* name, const char* argName, Attrs attrs = {});

private:
    int Take(const char* text) override;
};

/// A repeatable text option collecting every value in order.
class StrList : public Option {
public:
    StrList(const char* name, const char* argName, Attrs attrs = {});
    int Parse(const char* value) override;
    void Reset() override;
    size_t Count() const { return values.size(); }

    std::vector<const char*> values;
};

/// The process-wide parser that every option registers with.
class Parser {
public:
    static Parser& Instance();

    /// Parses argv[1..argc-1]; true on success, else `state`, `optionText`
    /// and `valueText` describe the failure.
    bool Parse(int argc, const char* const* argv);
    void PrintUsage(FILE* out, unsigned flags) const;
    void PrintError(FILE* out, unsigned flags) const;

    int state = 0;
    std::string optionText;
    std::string valueText;
    std::string programName = "prog";

private:
    friend class Option;
    Parser() = default;
    void Register(Option* option) { options_.push_back(option); }
    void Unregister(Option* option);
    /// Parses one option, noting a skip-required option; returns its state.
    int ParseOne(Option* option, const char* value);

    std::vector<Option*> options_;
    std::string prefixes_;
    bool checkRequired_ = true;
};

}  // namespace clopt
