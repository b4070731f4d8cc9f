// The std::regex specializations the tests use, compiled once (regex_instances.cpp)
// instead of in every test file that matches a peer's output: its compiler and
// matcher templates are several seconds of each such file's compile time. Part of
// the tests' precompiled header, so every test file sees it before its own includes;
// a test library compiled without that header includes it first itself, or its own
// unoptimised copy of the matcher serves every program that links it.
#pragma once

#include <regex>
#include <string>

#if defined(__GLIBCXX__) && _GLIBCXX_RELEASE == 12
#define KELVO_REGEX_INSTANCES 1
#define KELVO_REGEX_ITERATOR std::string::const_iterator
#define KELVO_REGEX_INSTANCE_LIST(EXTERN)                                                                      \
    EXTERN template class std::basic_regex<char>;                                                              \
    EXTERN template class std::regex_traits<char>;                                                             \
    /* The pattern compiler: basic_regex's constructors are inline, and each file that */                     \
    /* constructs one would otherwise instantiate the compiler they call. */                                   \
    EXTERN template class std::__detail::_Compiler<std::regex_traits<char>>;                                   \
    EXTERN template class std::match_results<KELVO_REGEX_ITERATOR>;                                            \
    EXTERN template class std::sub_match<KELVO_REGEX_ITERATOR>;                                                \
    EXTERN template class std::regex_iterator<KELVO_REGEX_ITERATOR>;                                           \
    /* The matcher behind regex_search and regex_match (libstdc++ 12's signature). */                         \
    EXTERN template bool std::__detail::__regex_algo_impl<KELVO_REGEX_ITERATOR,                                \
                                                          std::allocator<std::sub_match<KELVO_REGEX_ITERATOR>>, \
                                                          char, std::regex_traits<char>>(                      \
        KELVO_REGEX_ITERATOR, KELVO_REGEX_ITERATOR, std::match_results<KELVO_REGEX_ITERATOR>&,                 \
        const std::basic_regex<char>&, std::regex_constants::match_flag_type,                                  \
        std::__detail::_RegexExecutorPolicy, bool);
KELVO_REGEX_INSTANCE_LIST(extern)
#endif
