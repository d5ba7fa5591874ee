// .EXTRA_PREREQS: the words of this variable, global or a target's (or a
// pattern's) variable, are prerequisites of every target with commands (or
// of those targets) that count for its time like any other, but that no
// automatic variable lists and the data base does not show.
#pragma once

struct file_record;

// Whether any .EXTRA_PREREQS may apply: a global one, or a target or
// pattern variable of that name. Worked out as updating starts; with none,
// considering a target costs nothing more.
void prepare_extra_prerequisites();
// Adds the file's extra prerequisites to the end of its dependencies, once
// (the first time the file is considered with commands). The variable is
// expanded in the file's scope chain, as its commands would see it. A name
// that is the file itself, a target being considered further up (it would
// close a circle), or already a prerequisite of the file is passed over.
void add_extra_prerequisites(file_record* file);
// Forgets what prepare_extra_prerequisites found (unit tests).
void reset_extra_prerequisites();
