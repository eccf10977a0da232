#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Date.h"

// The date texts of the lists, bubbles and notice headers.
//
// Dates in memory are local-shifted (the instant plus the local offset, KArith), so the GMT
// fields of a shifted date are the local wall-clock time. Every text is a character range of
// the shifted date's GMT text "yyyy-MM-dd HH:mm:ss", chosen by how far the date lies from R, the
// shifted form of today's local midnight, in whatever zone the device runs:
//
//   x = date - R (s)          dateForList   dateForMsg          dateWithSecond(NO)    dateWithSecond(YES)
//   today     x > 0           HH:mm         HH:mm:ss            HH:mm                 HH:mm:ss
//   yesterday x > -86400      word          word HH:mm:ss       word HH:mm            word HH:mm:ss
//   day before x > -172800    word          word HH:mm:ss       word HH:mm            word HH:mm:ss
//   a year    x > -31536000   MM-dd         MM-dd HH:mm         MM-dd HH:mm           MM-dd HH:mm:ss
//   older                     yyyy-MM-dd    yyyy-MM-dd HH:mm    yyyy-MM-dd HH:mm      yyyy-MM-dd HH:mm:ss
//
// ("word" is the text of "STR_Yesterday" or "STR_The day before yesterday"; a date exactly at R is
// yesterday's, a date in the future today's.) dateWithString is dateWithSecond(NO).
//
// Nothing is cached: R is worked out at each call from the current time and zone. Any thread.

std::string dateForList(ns::Date date);
std::string dateForMsg(ns::Date date);
std::string dateWithSecond(ns::Date date, bool withSecond);
std::string dateWithString(ns::Date date);

// The file name "<prefix> <yyyy-MM-dd HH.mm.ss>.<extension>" of a picture or voice clip made
// at `date` (an unshifted instant, written in the local zone): the prefix is "sound" for the
// extension "amr" in any case, "photo" for any other; the extension stays as given. Nullopt for
// a missing or empty extension. The formatter is made once and shared by every thread.
std::optional<std::string> formatWithExtension(ns::Date date, const std::optional<std::string>& extension);

// The text of "WEEK_DAY_<n>", n the date's weekday in the local zone (1 Sunday ... 7 Saturday).
std::string weekString(ns::Date date);
