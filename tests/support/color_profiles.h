// ICC profiles made with lcms2 for the tests of colour management and of
// the image formats that embed profiles.
#ifndef KY_TESTS_SUPPORT_COLOR_PROFILES_H
#define KY_TESTS_SUPPORT_COLOR_PROFILES_H

#include <lcms2.h>

#include <cstdint>
#include <vector>

// The profile's bytes as a file or an image carries them.
inline std::vector<uint8_t> SavedProfile(cmsHPROFILE p_profile) {
  cmsUInt32Number t_size = 0;
  cmsSaveProfileToMem(p_profile, nullptr, &t_size);
  std::vector<uint8_t> t_bytes(t_size);
  cmsSaveProfileToMem(p_profile, t_bytes.data(), &t_size);
  return t_bytes;
}

// A CMYK printing profile made with lcms2: naive ink-to-RGB, sampled into
// the table an ICC profile carries.
inline cmsHPROFILE CmykProfile() {
  cmsHPROFILE t_profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(t_profile, 4.3);
  cmsSetDeviceClass(t_profile, cmsSigOutputClass);
  cmsSetColorSpace(t_profile, cmsSigCmykData);
  cmsSetPCS(t_profile, cmsSigLabData);
  cmsWriteTag(t_profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsHPROFILE t_srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE t_lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t_to_lab =
      cmsCreateTransform(t_srgb, TYPE_RGB_DBL, t_lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsStage *t_table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      t_table,
      [](const cmsUInt16Number p_in[], cmsUInt16Number p_out[], void *p_to_lab) -> cmsInt32Number {
        double t_k = p_in[3] / 65535.0;
        double t_rgb[3];
        for (int i = 0; i < 3; i++) t_rgb[i] = (1 - p_in[i] / 65535.0) * (1 - t_k);
        cmsCIELab t_value;
        cmsDoTransform(*static_cast<cmsHTRANSFORM *>(p_to_lab), t_rgb, &t_value, 1);
        cmsFloat2LabEncoded(p_out, &t_value);
        return 1;
      },
      &t_to_lab, 0);
  cmsDeleteTransform(t_to_lab);
  cmsCloseProfile(t_lab);
  cmsCloseProfile(t_srgb);
  // The table between identity curves: the A-to-B form a version 4 profile
  // stores.
  cmsPipeline *t_pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipelineInsertStage(t_pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(t_pipeline, cmsAT_END, t_table);
  cmsPipelineInsertStage(t_pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(t_profile, cmsSigAToB0Tag, t_pipeline);
  cmsPipelineFree(t_pipeline);
  return t_profile;
}

#endif
