// MakeLayouts <OVMF_CODE_4M.fd> <OVMF.fd> <folder>: one firmware image per PI
// layout FvInsert takes, made from OVMF's own volumes (LayoutImages):
//   top-level.fd        the DXE volume alone, not compressed
//   volume-section.fd   a flash volume whose volume-image file holds the PEI
//                       and DXE volumes without compression (each on the
//                       boundary it asks for), then SEC's volume
//   nested-lzma.fd      OVMF's layout with one more level: the LZMA section
//                       holds a volume whose volume-image file holds the LZMA
//                       section of the PEI and DXE volumes
//   ffs3.fd             OVMF_CODE_4M.fd with its flash volume and DXE volume
//                       of the FFS3 file system and the volume-image file in
//                       the large-file form
//   ffs3-dxe.fd         OVMF_CODE_4M.fd with its DXE volume alone FFS3
//   descriptor.fd       the unified OVMF.fd as the BIOS region behind an Intel
//                       flash descriptor and a platform data region
// Test rig only: never installed.
#include "LayoutImages.h"

#include <ImageLayout.h>

#include <cstdio>

namespace {

using FirmwareImage::Bytes;
using namespace FvInsert;

// The inner volume-image file of nested-lzma.fd.
constexpr EFI_GUID kInnerFileGuid = { 0x5D3F6A1C, 0x2B7E, 0x4E0A, { 0x9C, 0x41, 0x6F, 0x0B, 0x88, 0x1D, 0x3A, 0x70 } };
constexpr UINT8    kPlatformDataFill = 0x5A;
// Room in the middle volume of nested-lzma.fd for the inner section to grow.
constexpr size_t kMiddleRoom = 0x10000;

bool
Fail (const std::string &Error)
{
  std::fprintf (stderr, "MakeLayouts: %s\n", Error.c_str ());
  return false;
}

bool
Write (const std::string &Folder, const char *Name, const Bytes &Image)
{
  std::string Error;
  return FirmwareImage::WriteFileAtomically (Folder + "/" + Name, Image, &Error) || Fail (Error);
}

bool
Make (const std::string &CodePath, const std::string &UnifiedPath, const std::string &Folder)
{
  Bytes       Code, Unified;
  ImageLayout Layout;
  std::string Error;
  if (!FirmwareImage::ReadWholeFile (CodePath, &Code, &Error) ||
      !FirmwareImage::ReadWholeFile (UnifiedPath, &Unified, &Error) || !ReadImage (Code, &Layout, &Error))
  {
    return Fail (Error);
  }

  const std::vector<size_t> Path = Layout.BuffersOnPath ();
  if (Path.size () != 1) {
    return Fail (CodePath + ": not OVMF's layout (one LZMA section holding the DXE volume)");
  }

  const ImageBuffer &Held    = Layout.Buffers[Path[0]];
  const Bytes       &Stream  = Held.Lzma.Decompressed;
  const VolumeNode  &Flash   = Layout.Volumes[Held.Holder];
  const FileFound   &File    = Flash.Volume.Files[Held.File];
  const VolumeFound &Dxe     = Layout.TargetVolume ();
  const UINT8        Props   = Held.Lzma.Properties;
  const UINT32       Dict    = Held.Lzma.DictionarySize;
  const size_t       FlashAt = Flash.Volume.Offset;
  const Bytes        DxeBytes (Stream.begin () + (ptrdiff_t)Dxe.Offset,
                               Stream.begin () + (ptrdiff_t)(Dxe.Offset + Dxe.Length));
  const Bytes        AfterFlash (Code.begin () + (ptrdiff_t)(FlashAt + Flash.Volume.Length), Code.end ());

  // volume-section.fd: the PEI and DXE volumes in sections as they are,
  // each on its boundary (sections from 0x60: volume header, file header).
  std::vector<Bytes> Volumes;
  for (const VolumeNode &Node : Layout.Volumes) {
    if (Node.Buffer == Path[0]) {
      Volumes.emplace_back (Stream.begin () + (ptrdiff_t)Node.Volume.Offset,
                            Stream.begin () + (ptrdiff_t)(Node.Volume.Offset + Node.Volume.Length));
    }
  }

  Bytes Plain, PlainFlash, PlainSections;
  if (!LayoutImages::AlignedVolumeSections (Volumes, 0x60, &PlainSections, &Error) ||
      !LayoutImages::VolumeImageFile (File.Name, PlainSections, false, &Plain, &Error) ||
      !LayoutImages::Volume ({ Plain }, 0, false, &PlainFlash, &Error))
  {
    return Fail (Error);
  }

  PlainFlash.insert (PlainFlash.end (), AfterFlash.begin (), AfterFlash.end ());

  // nested-lzma.fd: LZMA, volume, volume-image file, LZMA, PEI and DXE.
  Bytes InnerLzma, Inner, Middle, MiddleSections, OuterLzma, Outer;
  Bytes Nested = Code;
  if (!LayoutImages::LzmaSection (Stream, &InnerLzma, &Error, Props, Dict) ||
      !LayoutImages::VolumeImageFile (kInnerFileGuid, InnerLzma, false, &Inner, &Error) ||
      !LayoutImages::Volume ({ Inner }, FirmwareImage::AlignUp (Inner.size () + kMiddleRoom, 0x1000), false, &Middle,
                             &Error) ||
      !LayoutImages::VolumeSections ({ Middle }, &MiddleSections, &Error) ||
      !LayoutImages::LzmaSection (MiddleSections, &OuterLzma, &Error, Props, Dict) ||
      !LayoutImages::VolumeImageFile (File.Name, OuterLzma, false, &Outer, &Error) ||
      !LayoutImages::ReplaceLastFile (Nested, FlashAt, File.Offset, Outer, &Error))
  {
    return Fail (Error);
  }

  // ffs3.fd: the flash volume and the DXE volume FFS3, a large file.
  Bytes Stream3 = Stream, Lzma3, File3;
  Bytes Ffs3    = Code;
  LayoutImages::MakeFfs3 (Stream3, Dxe.Offset);
  LayoutImages::MakeFfs3 (Ffs3, FlashAt);
  if (!LayoutImages::LzmaSection (Stream3, &Lzma3, &Error, Props, Dict) ||
      !LayoutImages::VolumeImageFile (File.Name, Lzma3, true, &File3, &Error) ||
      !LayoutImages::ReplaceLastFile (Ffs3, FlashAt, File.Offset, File3, &Error))
  {
    return Fail (Error);
  }

  // ffs3-dxe.fd: the DXE volume alone FFS3, in OVMF's own file.
  Bytes DxeLzma3, DxeFile3;
  Bytes Ffs3Dxe = Code;
  if (!LayoutImages::LzmaSection (Stream3, &DxeLzma3, &Error, Props, Dict) ||
      !LayoutImages::VolumeImageFile (File.Name, DxeLzma3, false, &DxeFile3, &Error) ||
      !LayoutImages::ReplaceLastFile (Ffs3Dxe, FlashAt, File.Offset, DxeFile3, &Error))
  {
    return Fail (Error);
  }

  const Bytes Descriptor = LayoutImages::BehindDescriptor (Unified, Bytes (0x10000, kPlatformDataFill));
  return Write (Folder, "top-level.fd", DxeBytes) && Write (Folder, "volume-section.fd", PlainFlash) &&
         Write (Folder, "nested-lzma.fd", Nested) && Write (Folder, "ffs3.fd", Ffs3) &&
         Write (Folder, "ffs3-dxe.fd", Ffs3Dxe) && Write (Folder, "descriptor.fd", Descriptor);
}

}  // namespace

int
main (int Argc, char **Argv)
{
  if (Argc != 4) {
    std::fprintf (stderr, "usage: MakeLayouts <OVMF_CODE_4M.fd> <OVMF.fd> <folder>\n");
    return 2;
  }

  return Make (Argv[1], Argv[2], Argv[3]) ? 0 : 1;
}
