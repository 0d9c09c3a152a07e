// The font records shared by fields and objects, and the stack font table
// that saved text runs refer to by index. Their lifetime spans the engine's:
// made empty before any object exists, freed once every object is gone.
#ifndef KY_TEXT_FONTS_H
#define KY_TEXT_FONTS_H

void KyFontInitialize();
void KyFontTableInitialize();
void KyFontTableFinalize();
void KyFontFinalize();

#endif
