// The decimal grammar of the library's number parser, written out again
// for the targets' own reckoning: the part of a text that it reads, handed
// to the C runtime's strtod.
#pragma once

#include <stdlib.h>

#include <string>

inline bool grammar_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool grammar_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The longest start of text[0..size) that the grammar reads (leading white
// space, sign, digits, point, digits, exponent), without the white space;
// empty when it holds no digit.
inline std::string grammar_prefix(const char *text, size_t size)
{
    size_t i = 0;
    while (i < size && grammar_space(text[i]))
        ++i;
    size_t start = i;
    if (i < size && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < size && grammar_digit(text[i]); ++i)
        ++digits;
    if (i < size && text[i] == '.')
        for (++i; i < size && grammar_digit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return "";
    size_t j = i;
    if (j < size && (text[j] == 'e' || text[j] == 'E')) {
        ++j;
        if (j < size && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < size && grammar_digit(text[j])) {
            while (j < size && grammar_digit(text[j]))
                ++j;
            i = j;
        }
    }
    return std::string(text + start, i - start);
}

// The number the grammar gives, by strtod; 0 for a text without one.
inline double reference_number(const char *text, size_t size)
{
    std::string prefix = grammar_prefix(text, size);
    return prefix.empty() ? 0.0 : strtod(prefix.c_str(), nullptr);
}
