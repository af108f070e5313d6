// Dependency expressions in words, as firmware image viewers show them: the
// postfix program of a depex section (PI 1.8, volume 2, 10.7) read back to
// infix, "5542CCE1-DF5C-4D1B-ABCA-364F77D399FB AND TRUE".
#include "FirmwareImageLib.h"

namespace FirmwareImage {

namespace {

// A piece of infix text on DependencyWords' stack. Op is kept beside it so that Inner can decide
// on parentheses without parsing the words again.
struct Operand {
  std::string Words;
  UINT8       Op;  // the operator at its top (AND, OR, NOT), or END for a single value
};

// An operand inside Parent's words: in parentheses unless it is a single
// value or a chain of the same operator ("A AND B AND C").
std::string
Inner (const Operand &Value, UINT8 Parent)
{
  // Under AND, "A OR B" becomes "(A OR B)", while "NOT A" stays bare because NOT binds tighter. A
  // chain on the right loses its grouping too: A, B, C, AND, AND reads "A AND B AND C", which has
  // the same value.
  const bool Plain =
    Value.Op == EFI_DEP_END || Value.Op == EFI_DEP_NOT || (Value.Op == Parent && Parent != EFI_DEP_NOT);
  return Plain ? Value.Words : "(" + Value.Words + ")";
}

bool
IsDispatchable (EFI_FV_FILETYPE Type)
{
  return Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_DRIVER ||
         Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER || Type == EFI_FV_FILETYPE_SMM ||
         Type == EFI_FV_FILETYPE_COMBINED_SMM_DXE;
}

}  // namespace

// Runs the program on a stack of texts instead of truth values. PUSH A, TRUE, AND, END goes from
// [A] to [A, TRUE] to [A AND TRUE], and END hands over the one entry left. Words and Guids are
// written only there, so a failure leaves them alone.
bool
DependencyWords (const UINT8 *Expression, size_t Size, std::string *Words, std::vector<EFI_GUID> *Guids,
                 std::string *Error)
{
  std::vector<Operand>  Stack;
  std::vector<EFI_GUID> Named;
  std::string           Prefix;  // BEFORE/AFTER/SOR stand before the rest
  size_t                Offset = 0;
  while (Offset < Size) {
    // Offset now stands past the opcode, which is why the messages about an opcode use Offset - 1.
    const UINT8 Op = Expression[Offset++];
    switch (Op) {
      case EFI_DEP_BEFORE:
      case EFI_DEP_AFTER:
      case EFI_DEP_PUSH: {
        // Offset never exceeds Size here, so the subtraction cannot wrap.
        if (Size - Offset < sizeof (EFI_GUID)) {
          *Error = "a GUID cut off at " + HexText (Offset);
          return false;
        }

        const EFI_GUID Guid = LoadField<EFI_GUID> (Expression + Offset);
        Offset += sizeof (EFI_GUID);
        // Every GUID operand is listed in program order, those of BEFORE and AFTER included, and
        // repeats are kept.
        Named.push_back (Guid);
        if (Op == EFI_DEP_PUSH) {
          Stack.push_back ({ FormatGuid (Guid), EFI_DEP_END });
        } else {
          Prefix += std::string (Op == EFI_DEP_BEFORE ? "BEFORE " : "AFTER ") + FormatGuid (Guid);
        }

        break;
      }
      case EFI_DEP_AND:
      case EFI_DEP_OR: {
        if (Stack.size () < 2) {
          *Error = std::string (Op == EFI_DEP_AND ? "AND" : "OR") + " at " + HexText (Offset - 1) +
                   " has fewer than two operands";
          return false;
        }

        // The operand pushed last is the right-hand one; taking them the other way round would
        // swap the words.
        const Operand Right = Stack.back ();
        Stack.pop_back ();
        const Operand Left = Stack.back ();
        Stack.back ()      = { Inner (Left, Op) + (Op == EFI_DEP_AND ? " AND " : " OR ") + Inner (Right, Op), Op };
        break;
      }
      case EFI_DEP_NOT:
        if (Stack.empty ()) {
          *Error = "NOT at " + HexText (Offset - 1) + " has no operand";
          return false;
        }

        Stack.back () = { "NOT " + Inner (Stack.back (), Op), Op };
        break;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        Stack.push_back ({ Op == EFI_DEP_TRUE ? "TRUE" : "FALSE", EFI_DEP_END });
        break;
      case EFI_DEP_SOR:
        // No trailing space: END adds one when an expression follows, as in "SOR TRUE".
        Prefix += "SOR";
        break;
      case EFI_DEP_END: {
        if (Offset != Size) {
          *Error = "END at " + HexText (Offset - 1) + " before the expression's last byte";
          return false;
        }

        // BEFORE or AFTER with its GUID may stand alone, so an empty stack is accepted if there is
        // a prefix. A lone END has neither and is refused.
        if (Stack.size () > 1 || (Stack.empty () && Prefix.empty ())) {
          *Error = "END leaves " + std::to_string (Stack.size ()) + " values, not one";
          return false;
        }

        *Words = Prefix + (Prefix.empty () || Stack.empty () ? "" : " ") + (Stack.empty () ? "" : Stack[0].Words);
        *Guids = std::move (Named);
        return true;
      }
      default:
        *Error = "opcode " + HexText (Op) + " at " + HexText (Offset - 1) + " is not a dependency opcode";
        return false;
    }
  }

  *Error = "no END";
  // Reached when the bytes run out without an END, and at once for an empty expression.
  return false;
}

// Always returns an answer, never an error. Words stays empty for a file type that is not
// dispatchable, is "none" without a depex section, and otherwise holds the expression or a
// "malformed" note.
FileDependency
ReadFileDependency (const UINT8 *Volume, const FileFound &File)
{
  FileDependency Found;
  Found.Dispatchable = IsDispatchable (File.Type);
  if (!Found.Dispatchable) {
    return Found;
  }

  const UINT8 *const Start = Volume + File.Offset;
  std::string        Ignored;
  const auto         Visit = [&] (const SectionFound &Section) {
    // The first depex section counts; the Present test makes later ones pass unread.
    if ((Section.Type == EFI_SECTION_DXE_DEPEX || Section.Type == EFI_SECTION_PEI_DEPEX ||
         Section.Type == EFI_SECTION_MM_DEPEX) &&
        !Found.Present)
    {
      // Set before decoding, so a malformed expression still counts as present and is not replaced
      // by "none" below.
      Found.Present = true;
      std::string Problem;
      if (!DependencyWords (Start + Section.Offset + Section.HeaderSize, Section.Size - Section.HeaderSize,
                                    &Found.Words, &Found.Guids, &Problem))
      {
        Found.Words = "malformed (" + Problem + ")";
        Found.Guids.clear ();
      }
    }

    return true;
  };
  // Neither the walk's result nor its message is used: the answer rests on what Visit recorded.
  WalkSections (Start, File.HeaderSize, File.Size, "", Visit, &Ignored);
  if (!Found.Present) {
    Found.Words = "none";
  }

  return Found;
}

}  // namespace FirmwareImage
