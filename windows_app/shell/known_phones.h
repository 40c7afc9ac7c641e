// The consent setting and the phones a person chose to remember, in the registry under
// HKCU\Software\Bramblink: the value AskNewPhones (REG_DWORD) and the key KnownPhones, one REG_SZ
// value per phone, named by its MAC address or IPv4 address, holding the date it was allowed.
//
// Whatever else is found there (a value of another type, a key that cannot be read) counts as
// absent: asking stays off and no phone is remembered by it.
#pragma once

#include <string>

// Whether new phones are asked about: a non-zero REG_DWORD AskNewPhones.
bool isAskNewPhonesOn();
// Writes AskNewPhones as 1 or 0, creating the key when needed. A registry failure leaves it as it was.
void setAskNewPhones(bool on);

// Whether KnownPhones holds a REG_SZ value named `name`. One look-up of one value, however many
// phones are remembered.
bool isPhoneRemembered(const std::string& name);
// Remembers the phone `name`, allowed on `date` ("YYYY-MM-DD"), creating the keys when needed.
void rememberPhone(const std::string& name, const std::string& date);
// Forgets every remembered phone: KnownPhones goes with all its values.
void forgetKnownPhones();
