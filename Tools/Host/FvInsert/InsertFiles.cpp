/*
 * Puts firmware files into a volume inside an image, either into its free space or over the files
 * of the same name. InsertFiles reads the image into a layout and moves the decoded buffers on the
 * way to the volume into Work, where the edits are made. PlaceFiles works out offsets and leaves
 * the copying to InsertFiles, while ReplaceFile edits the buffer itself, so the volume is read
 * again after each replacement. RewriteImage must come after the last edit, since it moves buffers
 * out of Work. Result is set once CheckInsertedImage has accepted the new image.
 */
#include "InsertFiles.h"

namespace FvInsert {

using FirmwareImage::AlignUp;
using FirmwareImage::FormatGuid;
using FirmwareImage::HexText;
using FirmwareImage::SameGuid;

namespace {

// The state bits as a volume with erase polarity 0 stores them; where erased bytes are 0xFF they
// are stored inverted, so both writers XOR this with Volume.Erased (0x07 becomes 0xF8).
constexpr EFI_FFS_FILE_STATE kStateComplete =
  EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

}  // namespace

bool
PlaceFiles (const VolumeFound &DxeVolume, const std::vector<InputFile> &Files, FilePlacement *Placement,
            std::string *Error)
{
  if (Files.empty ()) {
    *Error = "no firmware file to add";
    return false;
  }

  // Built up locally and moved out after the last check, so a refusal halfway leaves Placement as
  // it was.
  FilePlacement Placed;
  size_t        End = DxeVolume.FreeOffset;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    FileFound Input;
    if (!CheckInputFile (Files[Index], &Input, Error, DxeVolume.Ffs3)) {
      return false;
    }

    for (const FileFound &Present : DxeVolume.Files) {
      if (SameGuid (Present.Name, Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) +
                 " is already in the DXE volume (--replace puts the new one in its place)";
        return false;
      }
    }

    // One name is pushed for each file that passes, so Placed.Names holds exactly Index entries
    // here.
    for (size_t Earlier = 0; Earlier < Index; Earlier++) {
      if (SameGuid (Placed.Names[Earlier], Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is also given by " + Files[Earlier].Name;
        return false;
      }
    }

    Placed.Names.push_back (Input.Name);
    // End is the unrounded end of the last file. With End at 0x1003 the next file goes to 0x1008;
    // if it is 0x45 bytes long, End becomes 0x104D and the file after it starts at 0x1050.
    Placed.Offsets.push_back (AlignUp (End, FV_FILE_ALIGNMENT));
    End = Placed.Offsets.back () + Input.Size;
  }

  // Tested once for the whole set. No padding is counted after the last file, so it may end
  // exactly at the volume's end; the size in the message includes the padding between files.
  if (End > DxeVolume.Length) {
    *Error = "too little free space in the DXE volume: the files need " + HexText (End - DxeVolume.FreeOffset) +
             " bytes, " + HexText (DxeVolume.Length - DxeVolume.FreeOffset) + " are free";
    return false;
  }

  *Placement = std::move (Placed);
  return true;
}

// Input must have passed CheckInputFile, and Present must be an entry of Volume.Files. Both
// refusals come before the first write. Afterwards the offsets in Volume no longer match Stream,
// so the caller has to read the volume again before using them.
bool
ReplaceFile (Bytes &Stream, const VolumeFound &Volume, const FileFound &Present, const InputFile &Input,
             std::string *Error)
{
  UINT8 *const Base    = Stream.data () + Volume.Offset;
  const size_t OldNext = AlignUp (Present.Offset + Present.Size, FV_FILE_ALIGNMENT);
  // The bytes of the files after Present. If Present is the last file, rounding up can put OldNext
  // past FreeOffset, and a plain subtraction would wrap.
  const size_t Tail    = Volume.FreeOffset > OldNext ? Volume.FreeOffset - OldNext : 0;
  for (const FileFound &Later : Volume.Files) {
    if (Later.Offset >= OldNext &&
        (Later.Attributes & (FFS_ATTRIB_DATA_ALIGNMENT | FFS_ATTRIB_DATA_ALIGNMENT_2 | FFS_ATTRIB_FIXED)) != 0)
    {
      *Error = Input.Name + ": file " + FormatGuid (Later.Name) + " after " + FormatGuid (Present.Name) +
               " asks for an alignment or a fixed place, so the files after it cannot move";
      return false;
    }
  }

  // With Present at 0x100, 0x35 bytes long, OldNext is 0x138; a new file of 0x50 bytes gives
  // NewNext 0x150, so the later files move up by 0x18. With FreeOffset 0x400, Tail is 0x2C8 and
  // the files then end at 0x418.
  const size_t NewNext = AlignUp (Present.Offset + Input.Data.size (), FV_FILE_ALIGNMENT);
  if (NewNext + Tail > Volume.Length) {
    *Error = "too little free space in the DXE volume: " + Input.Name + " needs " +
             HexText (NewNext + Tail - Volume.FreeOffset) + " bytes more than the file it replaces, " +
             HexText (Volume.Length - Volume.FreeOffset) + " are free";
    return false;
  }

  // The tail is copied out first because the erase below runs to the end of the volume. Erasing
  // all of that leaves the padding before NewNext, and any space a smaller file gives back, as
  // erased bytes.
  const Bytes Moved (Base + OldNext, Base + OldNext + Tail);
  std::memset (Base + Present.Offset, Volume.Erased, Volume.Length - Present.Offset);
  std::memcpy (Base + Present.Offset, Input.Data.data (), Input.Data.size ());
  Base[Present.Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = kStateComplete ^ Volume.Erased;
  if (!Moved.empty ()) {
    std::memcpy (Base + NewNext, Moved.data (), Moved.size ());
  }

  return true;
}

namespace {

// A driver built for another machine can never run there: the DXE core
// loads only images of its own machine (and EFI byte code).
bool
CheckMachine (const ImageLayout &Layout, const std::vector<InputFile> &Files, std::string *Error)
{
  // Without a known machine there is nothing to compare with, so the files pass here; their own
  // checks still run in PlaceFiles or the replace loop.
  if (!Layout.HasDxeCoreMachine) {
    return true;
  }

  for (const InputFile &File : Files) {
    FileFound Found;
    UINT16    Machine = 0;
    if (!CheckInputFile (File, &Found, Error, Layout.TargetVolume ().Ffs3)) {
      return false;
    }

    // A file with no PE32 or TE section has no machine to clash, and byte code is accepted
    // whatever the DXE core's machine.
    if (!InputFileMachine (File, Found, &Machine) || Machine == Layout.DxeCoreMachine ||
        Machine == FirmwareImage::kMachineEbc)
    {
      continue;
    }

    const FirmwareImage::FileNames Names = FirmwareImage::ReadFileNames (File.Data.data (), Found);
    *Error = File.Name + ": " + (Names.HasUiName ? Names.UiName : std::string ("its image")) + " is " +
             FirmwareImage::MachineName (Machine) + "; this image's DXE core is " +
             FirmwareImage::MachineName (Layout.DxeCoreMachine);
    return false;
  }

  return true;
}

}  // namespace

bool
InsertFiles (const Bytes &Image, const std::vector<InputFile> &Files, InsertedImage *Result, std::string *Error,
             const InsertOptions &Options)
{
  ImageLayout Layout;
  if (!ReadImage (Image, &Layout, Error, {}, Options.Volume) || !CheckMachine (Layout, Files, Error)) {
    return false;
  }

  // The one decoded copy of each buffer on the way is worked on in place:
  // Work[0] the image, the others moved out of the layout.
  std::vector<Bytes> Work (Layout.Buffers.size ());
  Work[0] = Image;
  // From here on the decoded data is in Work and gone from Layout. Buffers off the path keep an
  // empty entry, so the indexes stay the same in both.
  for (const size_t Buffer : Layout.BuffersOnPath ()) {
    Work[Buffer] = std::move (Layout.Buffers[Buffer].Lzma.Decompressed);
  }

  // With --replace, the files already in the volume are put in place first,
  // each on the volume as the last one left it; the rest are appended.
  const VolumeNode      &Target = Layout.TargetNode ();
  Bytes                 &Stream = Work[Target.Buffer];
  InsertedImage          Made;
  std::vector<InputFile> Appended;
  VolumeFound            Volume = Target.Volume;
  Made.Choice                   = Options.Volume;
  for (size_t Index = 0; Index < Files.size () && Options.Replace; Index++) {
    FileFound Input;
    if (!CheckInputFile (Files[Index], &Input, Error, Volume.Ffs3)) {
      return false;
    }

    // Without this, a second file of the same name would replace the one just put in.
    for (size_t Earlier = 0; Earlier < Index; Earlier++) {
      if (SameGuid (Made.Added[Earlier], Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is also given by " + Files[Earlier].Name;
        return false;
      }
    }

    Made.Added.push_back (Input.Name);
    const FileFound *Present = nullptr;
    size_t           Copies  = 0;
    // Present points into Volume.Files, so it is good only until Volume is reassigned at the end
    // of this round.
    for (const FileFound &File : Volume.Files) {
      Present = SameGuid (File.Name, Input.Name) ? &File : Present;
      Copies += SameGuid (File.Name, Input.Name) ? 1 : 0;
    }

    // Which copy the firmware takes is its own business: none is replaced.
    if (Copies > 1) {
      *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is in the DXE volume " +
               std::to_string (Copies) + " times; --replace takes the place of one";
      return false;
    }

    // An upgrade names the file it replaces: a file of another GUID would
    // go in beside the old driver, and both would run.
    if (Present == nullptr) {
      *Error = Files[Index].Name + ": no file named " + FormatGuid (Input.Name) +
               " in the DXE volume to replace (without --replace it is added)";
      return false;
    }

    // Read now, because ReplaceFile overwrites the old file's bytes.
    Made.ReplacedNames.push_back (FirmwareImage::ReadFileNames (Stream.data () + Volume.Offset, *Present));

    VolumeFound Reread;
    // The reread gives the next round the moved offsets and the new FreeOffset. A failure here
    // leaves changes in Work alone, which is dropped.
    if (!ReplaceFile (Stream, Volume, *Present, Files[Index], Error) ||
        !FirmwareImage::ReadVolume (Stream.data (), Volume.Offset + Volume.Length, Volume.Offset,
                                    "the rewritten DXE volume", &Reread, Error))
    {
      return false;
    }

    Made.Replaced.push_back (Input.Name);
    Volume = std::move (Reread);
  }

  // It is one mode or the other: with Replace, a file without a counterpart was refused above, so
  // nothing is left to append.
  if (!Options.Replace) {
    Appended = Files;
  }

  FilePlacement Placement;
  if (!Appended.empty () && !PlaceFiles (Volume, Appended, &Placement, Error)) {
    return false;
  }

  if (Files.empty ()) {
    *Error = "no firmware file to add";
    return false;
  }

  // In replace mode the loop above has already filled Made.Added.
  if (!Options.Replace) {
    Made.Added = Placement.Names;
  }

  // Each file as given, its state byte stored for the volume's erase polarity.
  UINT8 *const Base = Stream.data () + Volume.Offset;
  for (size_t Index = 0; Index < Appended.size (); Index++) {
    const size_t Offset = Placement.Offsets[Index];
    std::memcpy (Base + Offset, Appended[Index].Data.data (), Appended[Index].Data.size ());
    Base[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = kStateComplete ^ Volume.Erased;
  }

  // Stream and Base must not be used after this call, as the buffer they refer to may have been
  // moved into Made.Streams.
  if (!RewriteImage (Layout, Work, &Made.Streams, Error)) {
    return false;
  }

  // Where no LZMA section holds the volume, the check compares the volume
  // itself (a stream covers it otherwise, and a copy would only add to the
  // run's peak memory).
  if (Made.Streams.empty ()) {
    Made.Volume.assign (Work[0].begin () + (ptrdiff_t)Volume.Offset,
                        Work[0].begin () + (ptrdiff_t)(Volume.Offset + Volume.Length));
  }

  Made.Image = std::move (Work[0]);
  if (!CheckInsertedImage (Made.Image, Made, Error, &Made.Layout)) {
    return false;
  }

  *Result = std::move (Made);
  return true;
}

}  // namespace FvInsert
