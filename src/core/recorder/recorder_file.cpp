// The recorder file ("*.rec", "*.reca") and the CSV export.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/common/conversions.h"
#include "core/common/format.h"
#include "core/recorder/data_recorder.h"

namespace kestro {

namespace {

// Text goes through TVariable's translator when one is set, otherwise it is returned unchanged.
std::string Tr(const std::string& Text) {
    const TTranslator& T = TVariable::Translator();
    return T ? T(Text) : Text;
}

std::string FileErrorText(const std::string& Detail) {
    // The translated heading, a blank line, then the detail as a bullet.
    return Tr("Invalid recorder file") + ": \r\n\r\n" + " * " + Detail;
}

// Closes the file on every path out.
struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// Appends Value as "0.####": at most four decimals, no trailing zeros, Separator before them.
void AppendValue(std::string& Out, double Value, char Separator) {
    // Non-finite values are written as 0.
    if (!std::isfinite(Value)) Value = 0;
    // Value is scaled to units of 0.0001 and rounded to an integer, so 2.5 gives 25000 and -0.25
    // gives -2500.
    const double Scaled = RoundHalfEven(Value * 10000.0);
    // Below 2^53, so the conversion to an integer is exact.
    if (std::fabs(Scaled) < 9.0e15) {
        std::int64_t N = static_cast<std::int64_t>(Scaled);
        // Anything that rounds to zero, small negatives included, is written as an unsigned "0".
        if (N == 0) {
            Out += '0';
            return;
        }
        if (N < 0) {
            Out += '-';
            N = -N;
        }
        char Buf[24];
        // The integer part: 25000/10000 writes "2", and 2500 writes "0" after the sign, giving
        // "-0".
        auto R = std::to_chars(Buf, Buf + sizeof Buf, N / 10000);
        Out.append(Buf, R.ptr);
        int Frac = static_cast<int>(N % 10000);
        if (Frac) {
            char F[4];
            // Four digits with leading zeros, trailing zeros then dropped: 5000 becomes "5" (2.5),
            // and 50 becomes "005" (x.005).
            for (int I = 3; I >= 0; --I, Frac /= 10) F[I] = static_cast<char>('0' + Frac % 10);
            int Len = 4;
            while (F[Len - 1] == '0') --Len;
            Out += Separator;
            Out.append(F, static_cast<std::size_t>(Len));
        }
        return;
    }
    // Too large for the fixed-point path: no decimals matter there.
    char Buf[400];
    // "%.0f" of the largest double has 309 digits and a sign, which fits the 400-byte buffer.
    const int Len = std::snprintf(Buf, sizeof Buf, "%.0f", Value);
    Out.append(Buf, static_cast<std::size_t>(std::max(Len, 0)));
}

// Elapsed milliseconds as seconds with three decimals.
void AppendSeconds(std::string& Out, std::int64_t Ms, char Separator) {
    // 61005 ms is written "61.005", and -1500 is written "-1.500".
    if (Ms < 0) {
        Out += '-';
        Ms = -Ms;
    }
    char Buf[24];
    auto R = std::to_chars(Buf, Buf + sizeof Buf, Ms / 1000);
    Out.append(Buf, R.ptr);
    Out += Separator;
    const int Frac = static_cast<int>(Ms % 1000);
    Out += static_cast<char>('0' + Frac / 100);
    Out += static_cast<char>('0' + Frac / 10 % 10);
    Out += static_cast<char>('0' + Frac % 10);
}

std::string RangeText(double Value, char Separator) {
    // Four decimals, then every '.' is replaced by Separator.
    std::string T = Format("%.04f", {Value});
    for (char& C : T)
        if (C == '.') C = Separator;
    return T;
}

// A number of the file: [sign] digits [separator digits] [e [sign] digits]. Anything else,
// "NAN" and "INF" included, and values out of range read as 0. A field may be as long as the
// writer makes the largest double without decimals (309 digits and a sign).
double ReadNumber(std::string_view Field, char Separator) {
    while (!Field.empty() && (Field.front() == ' ' || Field.front() == '\t')) Field.remove_prefix(1);
    while (!Field.empty() && (Field.back() == ' ' || Field.back() == '\t')) Field.remove_suffix(1);
    constexpr std::size_t MaxField = 400;
    // Fields longer than MaxField read as 0, so Buf cannot overflow.
    if (Field.empty() || Field.size() > MaxField) return 0;
    char Buf[MaxField + 1];
    std::size_t N = 0;
    bool Digit = false;
    for (char C : Field) {
        // The separator becomes '.' for from_chars: with ',' as separator "1,5" reads 1.5, while
        // "1.5" reads 0 because '.' is then no allowed character.
        if (C == Separator)
            C = '.';
        else if (C >= '0' && C <= '9')
            Digit = true;
        else if (C != '-' && C != '+' && C != 'e' && C != 'E')
            return 0;
        Buf[N++] = C;
    }
    if (!Digit) return 0;
    const char* Begin = Buf;
    // from_chars takes no leading '+', so it is skipped.
    if (*Begin == '+') ++Begin;
    double Value = 0;
    auto [Ptr, Ec] = std::from_chars(Begin, Buf + N, Value);
    // A partial parse, a value out of range such as "1e999", or a non-finite result gives 0.
    if (Ec != std::errc() || Ptr != Buf + N || !std::isfinite(Value)) return 0;
    return Value;
}

// Reads a file line by line in large pieces; a line ends at LF, a CR before it is dropped.
class TLineReader {
public:
    // Each returned line views FData and is good only until the next call to Next, which may erase
    // or reallocate it.
    explicit TLineReader(std::FILE* F) : FFile(F) {}
    bool Next(std::string_view& Line) {
        for (;;) {
            const char* Start = FData.data() + FPos;
            const std::size_t Left = FData.size() - FPos;
            if (const void* Nl = std::memchr(Start, '\n', Left)) {
                std::size_t Len = static_cast<const char*>(Nl) - Start;
                FPos += Len + 1;
                // A CR before the LF is dropped, so CRLF and LF files read alike.
                if (Len && Start[Len - 1] == '\r') --Len;
                Line = std::string_view(Start, Len);
                return true;
            }
            if (FEof) {
                // At end of file, a remainder without LF is the last line; an empty remainder ends
                // reading.
                if (Left == 0) return false;
                std::size_t Len = Left;
                FPos = FData.size();
                if (Start[Len - 1] == '\r') --Len;
                Line = std::string_view(Start, Len);
                return true;
            }
            // Consumed bytes are dropped before the next MiB is appended, so an unfinished line
            // stays at the front.
            FData.erase(0, FPos);
            FPos = 0;
            const std::size_t Old = FData.size();
            FData.resize(Old + (1 << 20));
            const std::size_t Got = std::fread(FData.data() + Old, 1, 1 << 20, FFile);
            FData.resize(Old + Got);
            // Only a read of zero bytes marks the end; a short read just loops again.
            if (Got == 0) FEof = true;
        }
    }

private:
    std::FILE* FFile;
    std::string FData;
    std::size_t FPos = 0;
    bool FEof = false;
};

// Writes to a temporary file beside Path and renames it over Path once complete.
class TSafeWriter {
public:
    // The temporary file is Path plus ".tmp"; failing to create it throws with errno's text.
    explicit TSafeWriter(const std::string& Path) : FPath(Path), FTemp(Path + ".tmp") {
        FFile.reset(std::fopen(FTemp.c_str(), "wb"));
        if (!FFile) throw ERecorderFileError(Tr("Cannot create file") + " \"" + Path + "\": " + std::strerror(errno));
        FOut.reserve(1 << 20);
    }
    ~TSafeWriter() {
        // FFile is still held only when Commit did not complete, so an unfinished temporary file
        // is closed and removed and Path is left untouched.
        if (FFile) {
            FFile.reset();
            std::remove(FTemp.c_str());
        }
    }
    std::string& Out() { return FOut; }
    void FlushIfFull() {
        // Output is buffered and written once it reaches 1 MiB.
        if (FOut.size() >= (1 << 20)) Flush();
    }
    void Commit() {
        Flush();
        // fclose takes the released handle, so the destructor does nothing afterward; if fflush
        // fails, the handle stays held and the destructor cleans up.
        const bool Ok = std::fflush(FFile.get()) == 0 && std::fclose(FFile.release()) == 0;
        // On any failure the temporary file is removed and the error text comes from errno.
        if (!Ok || std::rename(FTemp.c_str(), FPath.c_str()) != 0) {
            const int Err = errno;
            std::remove(FTemp.c_str());
            throw ERecorderFileError(Tr("Cannot write file") + " \"" + FPath + "\": " + std::strerror(Err));
        }
    }

private:
    void Flush() {
        // A short write throws; the destructor then removes the temporary file.
        if (!FOut.empty() && std::fwrite(FOut.data(), 1, FOut.size(), FFile.get()) != FOut.size())
            throw ERecorderFileError(Tr("Cannot write file") + " \"" + FPath + "\": " + std::strerror(errno));
        FOut.clear();
    }
    std::string FPath, FTemp;
    TFilePtr FFile;
    std::string FOut;
};

// A record without a Source has an empty name and unit.
std::string NameOf(const TVariableRec& R) { return R.Source ? R.Source->Name() : std::string(); }
std::string UnitOf(const TVariableRec& R) { return R.Source ? R.Source->VarUnit() : std::string(); }

}  // namespace

void TDataRecorder::SaveBuffer(const std::string& Path, const TOrderArray& Order, char Separator) {
    // FLock is held for the whole write, so no sample is added while the file is built.
    TReadAccess Access(*this);
    const TRecorderBuffer& B = Access.Buffer();
    TSafeWriter W(Path);
    std::string& Out = W.Out();
    // Layout: "RECDATA", the separator line, then per set a header line and per block "RECBLOCK"
    // followed by rows of date/time, elapsed seconds and values, each line ending in CRLF.
    Out += "RECDATA\r\nDecimalSeparator;\"";
    Out += Separator;
    Out += "\"\r\n";
    const TRecTime First = B.FirstTime();
    for (int S = 0; S < B.SetsCount(); ++S) {
        const TRecorderSet& Set = B.Set(S);
        // The set's first sample dates its header; a set without samples takes the buffer's
        // first time, so that saving what was read gives the same bytes.
        TRecTime HeaderTime = First;
        for (int I = 0; I < Set.BlocksCount(); ++I)
            if (Set.Block(I).DataCount()) {
                HeaderTime = Set.Block(I).When(0);
                break;
            }
        Out += "Date/Time|" + FormatStandardDateTime(RecTimeToParts(HeaderTime)) + ";RecordingTime";
        const TVariableRecList& L = Set.RecList();
        for (int C = 0; C < L.Count(); ++C) {
            const std::string Name = NameOf(L[C]);
            // The slot is the 1-based index of the first matching slot in Order, or "*" when the
            // name is in none or is empty.
            std::string Slot = "*";
            for (int I = 0; I < RecorderViewPanels; ++I)
                if (!Name.empty() && Order[static_cast<std::size_t>(I)] == Name) {
                    Slot = std::to_string(I + 1);
                    break;
                }
            Out += ";" + Name + "|" + UnitOf(L[C]) + "|" + RangeText(L[C].RangeMin, Separator) + "|" +
                   RangeText(L[C].RangeMax, Separator) + "|" + Slot;
        }
        Out += "\r\n";
        for (int I = 0; I < Set.BlocksCount(); ++I) {
            const TRecorderBlock& Block = Set.Block(I);
            Out += "RECBLOCK\r\n";
            for (int N = 0; N < Block.DataCount(); ++N) {
                const TRecTime When = Block.When(N);
                Out += FormatStandardDateTime(RecTimeToParts(When));
                Out += ';';
                // Elapsed time is measured from the buffer's first sample, not from the set's
                // first sample.
                AppendSeconds(Out, When - First, Separator);
                const double* V = Block.Values(N);
                // Rows carry the block's own channel count.
                for (int C = 0; C < Block.ChannelCount(); ++C) {
                    Out += ';';
                    AppendValue(Out, V[C], Separator);
                }
                Out += "\r\n";
                W.FlushIfFull();
            }
        }
    }
    // Path is replaced only here, after the last row was written.
    W.Commit();
}

// Reads one file into the recorder's buffer; the recorder's lock is held by the caller.
class TRecorderFileReader {
public:
    TRecorderFileReader(TDataRecorder& R, TOrderArray& Order) : FR(R), FB(R.FBuffer), FOrder(Order) {}

    // The second line must be exactly 20 characters, `DecimalSeparator;"x"`, with the separator at
    // index 18 and the closing quote at 19.
    void Read(std::FILE* F) {
        TLineReader Lines(F);
        std::string_view Line;
        if (!Lines.Next(Line) || Line != "RECDATA") Fail(Tr("[A1] - Unrecognized file header"));
        if (!Lines.Next(Line) || Line.size() != 20 || !Line.starts_with("DecimalSeparator;\"") || Line[19] != '"')
            Fail(Tr("[A2] - Invalid element in file header") + " (DecimalSeparator)");
        FSeparator = Line[18];
        // A header starts a set, RECBLOCK starts a block, and an empty line ends the block; other
        // lines count only inside a block.
        while (Lines.Next(Line)) {
            if (Line.starts_with("Date/Time|")) {
                ReadHeader(Line);
            } else if (Line == "RECBLOCK") {
                if (!FSet) Fail(Tr("[B3] - Missing header of variables block"));
                // FPosition counts the samples read so far, which equals the buffer's data count
                // because ReadBuffer clears the buffer first.
                FBlock = &FSet->AddBlock(FPosition);
            } else if (Line.empty()) {
                FBlock = nullptr;
            } else if (FBlock) {
                ReadSample(Line);
            }
        }
    }

private:
    [[noreturn]] void Fail(const std::string& Detail) { throw ERecorderFileError(FileErrorText(Detail)); }

    // The set holds the channels its header names, in the header's order: each field reaches
    // the channel of its column, and saving what was read gives the same file.
    void ReadHeader(std::string_view Line) {
        FBlock = nullptr;
        TVariableRecList List;
        FColumns.clear();
        std::vector<std::string> Parts;
        int Field = 0;
        // P <= size also visits the field after a final ';', so a trailing ';' gives an empty name
        // and fails with B4.
        for (std::size_t P = 0; P <= Line.size(); ++Field) {
            std::size_t E = Line.find(';', P);
            if (E == std::string_view::npos) E = Line.size();
            const std::string_view Text = Line.substr(P, E - P);
            P = E + 1;
            // Fields 0 and 1 are the date and "RecordingTime"; only the fields after them name
            // channels.
            if (Field < 2) continue;
            StringSplit('|', Text, Parts);
            if (Parts.empty() || Parts[0].empty())
                Fail(Tr("[B4] - Missing variable name in header of variables block"));
            const std::string& Name = Parts[0];
            const TVariableRec* Candidate = nullptr;
            // Names are looked up among the candidates from PrepareSettings; an unknown name
            // rejects the file.
            for (int I = 0; I < FR.FAllVariables.Count() && !Candidate; ++I)
                if (NameOf(FR.FAllVariables[I]) == Name) Candidate = &FR.FAllVariables[I];
            if (!Candidate)
                throw ERecorderFileError(
                    FileErrorText(Tr("[B5] - Unrecognized name of recorder variable") + ": " + Name));
            int Channel = -1;
            // A name repeated in the header reuses its channel, so both columns write to it.
            for (int I = 0; I < List.Count(); ++I)
                if (NameOf(List[I]) == Name) Channel = I;
            if (Channel < 0) {
                TVariableRec Rec = *Candidate;
                // The read channel is visible only when the candidate is visible and not
                // permanent.
                Rec.Visible = Candidate->Visible && !Candidate->Permanent;
                Channel = List.Add(Rec);
            }
            FColumns.push_back(Channel);
            if (Parts.size() >= 5 && Parts[4] != "*") {
                const int Slot = StringToInt(Parts[4]);
                // Slots 1 to 8 fill Order; "*" and other values leave it as it is.
                if (Slot >= 1 && Slot <= RecorderViewPanels) FOrder[static_cast<std::size_t>(Slot - 1)] = Name;
            }
        }
        FB.CurrentVariables().Assign(&List);
        // The list read becomes current, and the new set copies it.
        FSet = &FB.AddSet(true);
        if (FB.CurrentVariables().Changed()) FR.FListChangedForViews = true;
    }

    void ReadSample(std::string_view Line) {
        std::size_t E = Line.find(';');
        const std::string_view DateText = Line.substr(0, E);
        TDateTimeParts Parts;
        // An unparsable date stores time 0.
        const TRecTime When = TryParseStandardDateTime(DateText, Parts) ? RecTimeFromParts(Parts) : 0;
        // The row is appended before its fields are read, so even a line with no ';' counts as a
        // sample of zeros.
        double* Row = FBlock->AppendZeros(When);
        ++FPosition;
        if (E == std::string_view::npos) return;
        // The second field is skipped, since the recording time is derived from the dates.
        std::size_t P = Line.find(';', E + 1);  // the recording time is derived, not read
        // Fields past the header's columns are ignored, and missing ones stay 0.
        for (std::size_t Column = 0; P != std::string_view::npos && Column < FColumns.size(); ++Column) {
            E = Line.find(';', P + 1);
            const std::string_view Field = Line.substr(P + 1, E == std::string_view::npos ? E : E - P - 1);
            const int Channel = FColumns[Column];
            // Columns pointing past the block's width are dropped.
            if (Channel < FBlock->ChannelCount()) Row[Channel] = ReadNumber(Field, FSeparator);
            P = E;
        }
    }

    TDataRecorder& FR;
    TRecorderBuffer& FB;
    TOrderArray& FOrder;
    char FSeparator = '.';
    TRecorderSet* FSet = nullptr;
    TRecorderBlock* FBlock = nullptr;
    std::vector<int> FColumns;
    int FPosition = 0;
};

void TDataRecorder::ReadBuffer(const std::string& Path, TOrderArray& Order) {
    std::string Error;
    {
        std::lock_guard Lock(FLock);
        FBuffer.Clear();
        FPosition = 0;
        // The buffer is already cleared under FLock, so a failed open leaves it empty.
        TFilePtr F(std::fopen(Path.c_str(), "rb"));
        if (!F) {
            Error = Tr("Cannot open file") + " \"" + Path + "\": " + std::strerror(errno);
        } else {
            try {
                TRecorderFileReader(*this, Order).Read(F.get());
            } catch (const ERecorderFileError& E) {
                // A format error keeps the samples read before it, and the path follows the error
                // text.
                Error = Format("%s\r\n\r\n%s", {std::string(E.what()), Path});
            }
        }
        // The position goes to the end of whatever was read, so the next recorded sample appends.
        FPosition = FBuffer.DataCount();
        ResolveSampleSources();
    }
    BumpChange();
    // Values are refreshed even without a list change, because the channels are new.
    RefreshAllViews(true, true, true);
    // Thrown only after the views were refreshed and FLock was released.
    if (!Error.empty()) throw ERecorderFileError(Error);
}

void TDataRecorder::ExportCsv(const std::string& Path, int From, int To) const {
    TReadAccess Access(*this);
    const TRecorderBuffer& B = Access.Buffer();
    const int Count = B.DataCount();
    From = std::clamp(From, 0, Count);
    // With 300 samples, From 250 and To 1000 give 250..300; a negative To means through the end.
    To = To < 0 ? Count : std::clamp(To, From, Count);
    // Columns: every channel of the sets the range touches, by name, in order of appearance.
    std::vector<const TVariableRec*> Columns;
    std::map<std::string, int> ColumnOf;
    std::vector<std::vector<int>> SetColumns(static_cast<std::size_t>(B.SetsCount()));
    for (int S = 0, Start = 0; S < B.SetsCount(); ++S) {
        const TRecorderSet& Set = B.Set(S);
        const int End = Start + Set.DataCount();
        // A set counts when its span overlaps [From, To): with sets on 0..99 and 100..149, From
        // 120 touches only the second set.
        const bool Touched = Start < To && End > From;
        Start = End;
        if (!Touched) continue;
        for (int C = 0; C < Set.RecList().Count(); ++C) {
            const std::string Name = NameOf(Set.RecList()[C]);
            // The first set naming a channel fixes its column; each later set maps its channel
            // index to that same column.
            auto [It, New] = ColumnOf.emplace(Name, static_cast<int>(Columns.size()));
            if (New) Columns.push_back(&Set.RecList()[C]);
            SetColumns[static_cast<std::size_t>(S)].push_back(It->second);
        }
    }
    auto Csv = [](const std::string& T) {
        // Text containing a comma, quote, CR or LF is quoted, with inner quotes doubled.
        if (T.find_first_of(",\"\r\n") == std::string::npos) return T;
        std::string Q = "\"";
        for (char C : T) Q += C == '"' ? std::string("\"\"") : std::string(1, C);
        return Q + "\"";
    };
    TSafeWriter W(Path);
    std::string& Out = W.Out();
    Out += "Date/Time,RecordingTime [s]";
    for (const TVariableRec* R : Columns) {
        const std::string Unit = UnitOf(*R);
        Out += "," + Csv(Unit.empty() ? NameOf(*R) : NameOf(*R) + " [" + Unit + "]");
    }
    Out += "\r\n";
    const TRecTime First = B.FirstTime();
    // The cells are reused and cleared per row, so a column the sample's set lacks stays empty.
    std::vector<std::string> Row(Columns.size());
    for (int S = 0; S < B.SetsCount(); ++S) {
        const TRecorderSet& Set = B.Set(S);
        const auto& Map = SetColumns[static_cast<std::size_t>(S)];
        for (int I = 0; I < Set.BlocksCount(); ++I) {
            const TRecorderBlock& Block = Set.Block(I);
            const int Lo = std::max(From, Block.StartIndex()),
                      Hi = std::min(To, Block.StartIndex() + Block.DataCount());
            for (int P = Lo; P < Hi; ++P) {
                const int N = P - Block.StartIndex();
                Out += FormatStandardDateTime(RecTimeToParts(Block.When(N)));
                Out += ',';
                // Seconds from the buffer's first sample, always with '.'.
                AppendSeconds(Out, Block.When(N) - First, '.');
                for (auto& Cell : Row) Cell.clear();
                const double* V = Block.Values(N);
                // Channels beyond the block's width or the set's column map are left out.
                for (int C = 0; C < Block.ChannelCount() && C < static_cast<int>(Map.size()); ++C)
                    AppendValue(Row[static_cast<std::size_t>(Map[static_cast<std::size_t>(C)])], V[C], '.');
                for (const auto& Cell : Row) Out += "," + Cell;
                Out += "\r\n";
                W.FlushIfFull();
            }
        }
    }
    W.Commit();
}

}  // namespace kestro
