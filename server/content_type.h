#pragma once
// The file types of the server's static answers: the same table as the
// upload tree's, wherever that is sent from.
#include "platform/web/stored_file.h"

namespace tolva::server {

using tolva::ContentTypeFor;
using tolva::HttpDate;
using tolva::ParseHttpDate;
using tolva::IsImageFile;
using tolva::IsRenderedDocument;
using tolva::LowerExtension;

}  // namespace tolva::server
