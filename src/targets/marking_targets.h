// The special targets that mark the files they name: .PRECIOUS (not deleted
// on an interrupt or a failure, nor as an intermediate file), .INTERMEDIATE
// (an intermediate file), .SECONDARY (an intermediate file never deleted)
// and .NOTINTERMEDIATE (never an intermediate file, whatever else says so). A name holding a "%" is a pattern: it marks every file whose
// name it matches (as a pattern rule's target matches names), including the
// files entered once the makefiles are read, such as the intermediate files
// of the implicit search. A rule of such a target that names no file gives
// every file the marks the target means without names.
#pragma once

struct file_record;

// Marks the files named, and every file of the table that a pattern (or a
// rule without names) reaches. Once, when the dependencies are resolved.
void apply_marking_targets();
// Gives a record entered afterwards the marks its name calls for.
void mark_entered_record(file_record* file);
// Forgets the patterns (with the file table).
void reset_marking_targets();
