// An object named by a text that holds one whole chunk expression, such as a
// property value ("button 1 of card 2") read back into the object it names.
#ifndef KY_SCRIPT_OBJECT_TEXT_H
#define KY_SCRIPT_OBJECT_TEXT_H

#include "core/string_slice.h"

class KyEvalContext;
class KyObject;

// The object p_text names, resolved in x_eval; null when the text is not
// exactly one object chunk or the object is not there. Errors are kept
// quiet: a text that names nothing is an answer, not a fault.
KyObject *KyObjectFromText(KyEvalContext &x_eval, const KyStringSlice &p_text);
// The same, telling the two ways to find none apart: r_reference says
// whether the text is exactly one object chunk.
KyObject *KyObjectFromReferenceText(KyEvalContext &x_eval, const KyStringSlice &p_text, bool &r_reference);

#endif  // KY_SCRIPT_OBJECT_TEXT_H
