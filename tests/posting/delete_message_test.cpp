#include "tests/posting/posting_fixture.h"
