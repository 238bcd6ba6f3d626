// Who the author box names and where remarks go.  Placeholders: set them for
// the organisation that ships the program.
#pragma once

#include "platform/text/cp866.h"

// At most 26 characters (the box's author line).
inline const char* const kAuthorLine = "Группа разработки DKR7-PCI"_cp;
// At most 23 characters (the box's address line).
inline const char* const kContactAddress = "support@example.org"_cp;
