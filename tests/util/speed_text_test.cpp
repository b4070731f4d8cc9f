// Interface speed code and text, both ways.
#include <gtest/gtest.h>

#include "speed_text.h"

// Checks both directions between speed codes and their text against tables, then feeds the text
// made for a code back in to see the same code return.
TEST(SpeedText, ToText) {
    struct Case {
        int32_t code;
        bool scaled;
        const char* text;
    };
    // Codes 0 and 65535 give words whether scaled or not; 12000 unscaled stays bare digits, and a
    // negative code such as -5 gives 0.
    const Case cases[] = {
        {0, true, "Automatic"},    {0, false, "Automatic"}, {65535, true, "Adaptive"}, {65535, false, "Adaptive"},
        {4000000, true, "4 MHz"},  {12000, false, "12000"}, {1500, true, "1.5 kHz"},   {800, true, "800 Hz"},
        {-5, true, "0"},           {1234567, true, "1.234567 MHz"},
    };
    for (const Case& c : cases) EXPECT_STREQ(SpeedToText(c.code, c.scaled), c.text) << c.code;
}

TEST(SpeedText, FromText) {
    struct Case {
        const char* text;
        int32_t code;
    };
    // -1 reports text that holds no usable speed: 3 GHz would be 3000000000, above the 2147483647
    // an int32_t can hold.
    const Case cases[] = {
        {"auto", 0},         {"Automatic", 0},   {"MAX", 1000000}, {"adaptive", 65535}, {"4 MHz", 4000000},
        {"4MHz", 4000000},   {"12000", 12000},   {" 2 kHz", 2000},  {"1.5 kHz", 1500},   {"fast", -1},
        {"", -1},            {"kHz", -1},
        // Numbers no speed holds (a system variable's whole 64-bit range typed in).
        {"18446744073709551615", -1}, {"3 GHz", -1}, {"-3 GHz", -1}, {"2147483647", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(SpeedFromText(c.text), c.code) << c.text;
    EXPECT_EQ(SpeedFromText(nullptr), -1);
    // Both ways round.
    for (int32_t code : {1000, 4000000, 250000, 12000000}) EXPECT_EQ(SpeedFromText(SpeedToText(code, true)), code);
}
