// The pages' templates (mustache). Values are always {{escaped}}; no
// template uses the unescaped forms.
#pragma once

namespace kvr::league::web::templates {

extern const char* const LAYOUT;
extern const char* const INDEX;
extern const char* const COURSE;
extern const char* const PLAYER;
extern const char* const WATCH;
extern const char* const NOT_FOUND;

}  // namespace kvr::league::web::templates
