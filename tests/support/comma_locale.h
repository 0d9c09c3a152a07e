// A locale whose decimal point is not ".", for tests that pin number text
// under any locale. Uses an installed one, else compiles one with localedef
// into a temporary folder (LOCPATH). Null when neither works.
#ifndef KY_TESTS_SUPPORT_COMMA_LOCALE_H
#define KY_TESTS_SUPPORT_COMMA_LOCALE_H

const char *KyTestCommaLocale();

#endif
