// Keys of the speech-model containers, shared by the vocoder, the voice-data
// readers and the synthesis engine.
#pragma once

#include <cstdint>

// Conf container. Key 9 is reserved and never stored.
inline constexpr int32_t kvox_conf_nfrm = 0;     // int: number of frames
inline constexpr int32_t kvox_conf_thop = 1;     // float: frame hop, seconds
inline constexpr int32_t kvox_conf_maxnhar = 2;  // int: harmonics per frame
inline constexpr int32_t kvox_conf_maxnhare = 3; // int: harmonics per noise envelope
inline constexpr int32_t kvox_conf_npsd = 4;     // int: noise PSD bins
// float: knee of the warped PSD axis, Hz. Read only by kvox_frame_hnr;
// nothing in the library stores it, so a caller that wants the ratio stores
// it as a scalar box.
inline constexpr int32_t kvox_conf_hnr_knee = 5;
inline constexpr int32_t kvox_conf_fnyq = 6;       // float: Nyquist frequency, Hz
inline constexpr int32_t kvox_conf_nchannel = 7;   // int: noise channels
inline constexpr int32_t kvox_conf_chanfreq = 8;   // array: nchannel - 1 band edges, Hz
inline constexpr int32_t kvox_conf_nspec = 10;     // int: spectral envelope bins
inline constexpr int32_t kvox_conf_lipradius = 11; // float: lip radius, cm

// Frame container. Keys 5 to 7, 13 and 14 are not used.
inline constexpr int32_t kvox_frame_f0 = 0;           // float: Hz, 0 unvoiced
inline constexpr int32_t kvox_frame_hm = 1;           // kvox_hm
inline constexpr int32_t kvox_frame_nm = 2;           // kvox_nm
inline constexpr int32_t kvox_frame_psd_offset = 3;   // array: per-bin dB corrections
inline constexpr int32_t kvox_frame_trs = 4;          // kvox_trs
inline constexpr int32_t kvox_frame_synth_hook = 8;   // read by the synthesis stream only
inline constexpr int32_t kvox_frame_synth_switch = 9; // read by the synthesis stream only
inline constexpr int32_t kvox_frame_rd = 10;          // float: glottal shape
inline constexpr int32_t kvox_frame_vtmagn = 11;      // array: nspec dB bins
inline constexpr int32_t kvox_frame_vsphse = 12;      // array: harmonic phases
inline constexpr int32_t kvox_frame_f0delta = 15;     // float
inline constexpr int32_t kvox_frame_fharext = 16;     // float
inline constexpr int32_t kvox_frame_vtharmagn = 17;   // array: dB at harmonic points
