// KyImage: the image control. It holds no pixels of its own but one
// counted reference to a representation (images/image_rep.h) that answers
// its size, frames and stored compression: bytes kept in the stack file, a
// file or URL, or pixels set by script.
//
// Rules kept here:
// - the representation is replaced only through setrep, which drops the
//   resampled copy and tells the users;
// - the resampled copy is compared, made and dropped under
//   Kyimagereplock; drawing may run on a render worker, and the animation
//   timer flag is tested and set under render lock 0;
// - a URL is fetched (KyImageRep::prepare) on the main thread before a
//   draw can need it, never by a worker.
#ifndef KY_IMAGES_IMAGE_H
#define KY_IMAGES_IMAGE_H

#include <cstdint>

#include "graphics/affine_transform.h"
#include "images/compressed_image.h"
#include "objects/control.h"

class KyImageRep;
struct KyStream;
struct KyPattern;
class KyMutableImageRep;
class KyResampledImageRep;
struct KyGfxImage;
struct KyBitmap;
struct KySharedData;


// Flags word bits of the image.
enum : uint32_t {
  kKyImageFlagDontDither = 0x4000,
  kKyImageFlagLegacyNoPalette = 0x8000,
  kKyImageFlagFileName = 0x10000,
  kKyImageFlagCompressionMask = 0x460000,
  kKyImageFlagRepeatCount = 0x100000,
  kKyImageFlagPalindrome = 0x200000,
  kKyImageFlagStoredSize = 0x800000,
  kKyImageFlagAlwaysBuffer = 0x1000000,
  kKyImageFlagConstantMask = 0x2000000,
  kKyImageFlagAngle = 0x4000000,
};

// State word bits of the image.
enum : uint32_t {
  kKyImageStateMagnified = 0x4000,
  kKyImageStateMagnifyDrag = 0x10000,
  kKyImageStateCropLocked = 0x400000,
  kKyImageStatePaintSelection = 0x40000,
  kKyImageStateBackwards = 0x1000000,
  kKyImageStateStartAnimation = 0x2000000,
};

enum : uint8_t {
  kKyImageResizeNormal = 0,
  kKyImageResizeGood = 1,
  kKyImageResizeBest = 2,
};

// Execution errors of image properties.
enum : uint16_t {
  kKyErrorImageBadAngle = 233,
  kKyErrorImageBadHotSpot = 255,
  kKyErrorImageBadXHot = 259,
  kKyErrorImageBadYHot = 260,
  kKyErrorImageNotNumber = 354,
  kKyErrorImageBadCentreRect = 356,
};

class KyImage : public KyControl {
 public:
  KyImage();
  KyImage(const KyImage &p_source);
  KyImage &operator=(const KyImage &) = delete;
  ~KyImage() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  // The tag has been read by the caller.
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  void setrect(const KyRectangle &p_rect) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;
  bool hitrect(const KyRectangle &p_rect) override;

  // Representation and data. Each answers whether it took.
  bool setrep(KyImageRep *p_rep);
  bool setcompressed(const KyCompressedImage *p_record);
  bool setdata(const uint8_t *p_bytes, uint32_t p_length);
  bool setfilename(const char *p_name);
  // Pixels stored under paintCompression (dithered unless dontDither); the
  // scale is 1 for every caller. With p_resize and no lockLoc the
  // rectangle takes the new size, keeping its origin.
  bool import(const KyBitmap *p_bitmap, float p_scale, bool p_resize);
  // Main thread: fetches and decodes the frames at the stack's scale.
  void prepare();
  KyImageRep *getrep() const { return m_rep; }
  KyImageCompression getcompression();
  bool getgeometry(uint32_t &r_width, uint32_t &r_height);
  void getdisplaysize(uint32_t &r_width, uint32_t &r_height);
  const char *getfilename() const { return m_file_name; }
  void fitrep();

  // Import and animation (image_import.cpp, image_animation.cpp)
  // An image file read into this image (the mask stream may be null): 0,
  // or 2 when the file could not be read; the image keeps what a failed
  // step left. Unless lockLoc, the size follows the file; an unnamed image
  // takes the file's own name or the path's last component.
  int importfromstream(const char *p_path, KyStream *p_stream, KyStream *p_mask_stream);
  // GIF bytes of a button's built-in image (null: none); the id becomes 1.
  void setgifdata(const uint8_t *p_bytes, uint32_t p_length);
  // Clamped to the frames; a change tells the users and redraws.
  void setframe(int32_t p_frame);
  // One step of the animation: at the end of a pass the repeat counter
  // counts down and, when it reaches 0, the frame stays.
  void advanceframe();
  // The first open asks for the animation to start at the next draw; the
  // last close drops a shown paint selection, commits painting and stops
  // the animation.
  uint32_t open() override;
  uint32_t close() override;

  // Patterns (image_pattern.cpp)
  // A new pattern (one reference) of this image for the pattern list.
  bool createpattern(KyPattern *&r_pattern);

  // Buttons and fields that show this image register and are told of each
  // change (KyObject::imagechanged); one answering false drops out.
  void adduser(KyObject *p_object);
  void notifyusers(bool p_deleting);

  // Drawing (image_draw.cpp).
  void drawimage(KyDrawContext *p_context, int16_t p_sx, int16_t p_sy, uint16_t p_sw, uint16_t p_sh, int16_t p_dx,
                 int16_t p_dy, uint16_t p_dw, uint16_t p_dh);
  void drawicon(KyDrawContext *p_context, int16_t p_x, int16_t p_y);
  void drawiconcentered(KyDrawContext *p_context, const KyRectangle &p_rect, uint32_t p_alignment);
  void recomputetransform();
  void applyangle(uint16_t p_angle);
  void toggleflip(bool p_horizontal);
  // The current frame at a size (the rectangle's with null) as a new
  // bitmap the caller frees; straight colours unless premultiplied allowed.
  bool copybitmap(bool p_premultiplied, const KyRectangle *p_size, KyBitmap *&r_bitmap);
  bool istransformed() const { return m_transformed; }
  const KyGfxAffineTransform &gettransform() const { return m_transform; }
  uint16_t getangle() const { return m_angle; }
  uint8_t getresizequality() const { return m_resize_quality; }
  float getdevicescale();

  // Painting (image_paint*.cpp).
  bool mousemove(int16_t p_x, int16_t p_y) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void undo(KyUndoRecord *p_record) override;
  void freeundo(KyUndoRecord *p_record) override;
  bool isediting() const;
  // The painting representation while editing, else null.
  KyMutableImageRep *geteditrep() const;
  // Switches to a painting representation of the current frame at the
  // display size (or a cleared one of the rectangle's size); false for an
  // image that refers to a file.
  bool beginediting();
  // Stores the painted pixels under paintCompression and leaves painting.
  void endediting();
  void commitediting();
  // beginediting, then the pending press goes to the painting.
  bool startpainting(uint16_t p_button);
  void endselection();
  void endstroke();
  // The tool the image's stack has for it.
  uint32_t getpainttool();
  // Image pixel rectangles, redrawn on the card.
  void invalidatepaint(const KyRectangle &p_area);
  void changerect(const KyRectangle &p_rect);
  // Frame 0 at scale 1 as a retained graphics image; null for pictures
  // and empty images.
  KyGfxImage *copyframeimage();
  int16_t gethotx() const { return m_hot_x; }
  int16_t gethoty() const { return m_hot_y; }
  // The selection outline steps on ("internal" while one is shown), and
  // is queued to step after a delay.
  void stepoutline();
  void queueoutline(uint32_t p_delay);

  // Magnifying (image_magnify.cpp). One image at a time is magnified
  // (Kymagnifiedimage): the "Magnify" palette shows its area enlarged and
  // paints into it.
  // Around (x, y) of the image; nothing without a stack named "Magnify".
  void openmagnifier(int16_t p_x, int16_t p_y);
  void closemagnifier(bool p_close_stack);
  // A changed card rectangle, redrawn in the magnifier.
  void updatemagnifier(const KyRectangle &p_rect);
  void drawmagnified(KyDrawContext *p_context, const KyRectangle &p_dirty);
  void drawmagnifierframe(KyDrawContext *p_context);
  bool magnifiermousemove(int16_t p_x, int16_t p_y);
  bool magnifiermousedown(uint16_t p_button);
  bool magnifiermouseup(uint16_t p_button);
  bool magnifiermousedoubledown(uint16_t p_button);
  bool magnifiermousedoubleup(uint16_t p_button);
  // The "internal2" step of the area's outline.
  void stepmagnifier();
  // A press on the image that drags the area or opens or closes the
  // magnifier; true when it took the press.
  bool mousedownmagnify(uint16_t p_button);
  bool dragmagnifier(int16_t p_x, int16_t p_y);
  bool endmagnifierdrag();

  // Editing (image_edit.cpp, image_cursor.cpp). Each works on a copy of the
  // current frame in straight colours and stores the result as the image's
  // pixels; false leaves the image as it was.
  // Shows a file or URL rather than pixels of its own.
  bool isreferenced() const { return m_file_name != nullptr; }
  bool flipimage(bool p_horizontal);
  // Anticlockwise by 1 ... 359 degrees, smoothly unless the resize quality
  // is normal; the rectangle takes the result's size about its centre
  // unless the location is locked.
  bool rotateimage(uint32_t p_angle);
  // To the card rectangle (each side at least 1): the image moves there and
  // keeps the pixels under it.
  bool crop(const KyRectangle &p_rect);
  // The stored bytes for GIF, JPEG, PNG and pictures, PNG of the frame for
  // the legacy form, empty for a file; null without a frame. One count for
  // the caller.
  KySharedData *copyencodeddata();
  // A cursor of the screen made from the current frame, scaled down to the
  // screen's cursor size; null when the screen makes none.
  KyCursor *createcursor();

 private:
  // The current frame at the rectangle's size, straight, for editing.
  bool copyeditbitmap(KyBitmap *&r_bitmap);
  // A copy of the decoded frame when it is shown at its own size, untransformed.
  bool copyframeasis(uint32_t p_width, uint32_t p_height, KyBitmap *&r_bitmap);
  // Stores the bitmap as the pixels and gives the rectangle its size about
  // the old centre (p_recentre) or at the old origin.
  bool storeeditbitmap(const KyBitmap *p_bitmap, bool p_recentre);

  void applyscale(uint32_t p_width, uint32_t p_height);
  void applyflip(uint32_t p_width, uint32_t p_height);
  void dropresampledunlessmatching();
  // The representation to draw: a resampled copy for best quality without
  // rotation, else the own one; retained for the caller.
  bool getresampledrep(KyImageRep *&r_rep, bool &r_transformed, KyGfxAffineTransform &r_transform);
  void queueanimation(uint32_t p_duration);
  void restarttimer();

  // Magnifying helpers (image_magnify.cpp).
  KyRectangle magnifiedareaoncard() const;
  KyRectangle constrainmagnifiedarea(const KyRectangle &p_area);
  void invalidatemagnifierframe();
  bool beginmagnifierdrag(int16_t p_x, int16_t p_y);

  // Record helpers (image_record.cpp).
  int saveimagedata(KyStream *p_stream);
  int loadimagedata(KyStream *p_stream);
  void sethandoverfromlegacy(const KyCompressedImage *p_record);
  void restorehandover();
  void freeobjectcolors();
  void freehandover();
  void takehandover();

  // Property helpers (image_props.cpp).
  KyExecStatus getpixelprop(KyPropertyCode p_which, KyEvalContext &r_value);
  KyExecStatus setpixelprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus settextprop(KyEvalContext &p_value);
  KyExecStatus setfilenameprop(KyEvalContext &p_value);
  KyExecStatus setangleprop(KyEvalContext &p_value);
  KyExecStatus setcentrerectprop(KyEvalContext &p_value);

  KyImageRep *m_rep;                  // retained or null
  KyResampledImageRep *m_resampled;   // retained or null
  bool m_transformed;
  KyGfxAffineTransform m_transform;
  KyRectangle m_centre_rect;          // x 0x8000: none
  uint8_t m_flip;
  uint32_t m_locked_width;
  uint32_t m_locked_height;
  int16_t m_hot_x;
  int16_t m_hot_y;
  uint16_t m_angle;
  int16_t m_current_frame;
  int16_t m_repeat_count;
  int16_t m_repeat_counter;
  uint8_t m_resize_quality;
  char *m_file_name;                  // owned
  struct User {
    KyObjectHandle *handle;  // one count held
    User *previous;
    User *next;
  };
  User *m_users;                      // most recent first
  void unlinkuser(User *p_user);
  uint8_t m_timer_queued;

  // Colours set aside between save and saveextended, or between
  // loadextended and load.
  struct Handover {
    bool present;
    uint16_t color_count;
    uint16_t bits;
    KyColor *colors;
    char **names;
    uint16_t pattern_count;
    KyObjectPattern *patterns;
  };
  Handover m_handover;
};

KyImage *KyImageNew(KyObject *p_parent);
// The image a control is, or null.
KyImage *KyImageFromControl(KyControl *p_control);
// Cursors from the images of a stack, for the program to register
// (image_cursor.cpp).
class KyImageCursorMaker;
KyImageCursorMaker *KyImageCursorMakerGet();

// The bounding size of a w x h image rotated by an angle in degrees.
void KyImageRotatedSize(uint32_t p_width, uint32_t p_height, uint16_t p_angle, uint32_t &r_width,
                        uint32_t &r_height);
uint32_t KyImageResizeQualityToFilter(uint8_t p_quality);
float KyImageGetTransformScale(const KyGfxAffineTransform &p_transform);
void KyImageDrawPlaceholder(KyObject *p_image, KyDrawContext *p_context, const KyRectangle &p_rect);

// Painting (image_paint*.cpp).
// Whether a press with the tool paints on an image.
bool KyImagePaintsWith(uint32_t p_tool);
// The painting's globals forget an image that goes.
void KyImageForgetPainting(KyImage *p_image);

#endif
