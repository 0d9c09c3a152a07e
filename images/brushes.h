// The paint tools' brush, eraser and spray shapes.
#ifndef KY_IMAGES_BRUSHES_H
#define KY_IMAGES_BRUSHES_H

// Frees the brush caches; shutdown, after the templates.
void KyImageFinalizeBrushes();

#endif
