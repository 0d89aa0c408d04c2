// Feeds arbitrary bytes to the reader library's file object, as a JPEG and as a TIFF, then reads every
// entry and the IPTC datasets of the APP13 segment it kept.
#include "metadata/ExifReader.h"
#include "metadata/IptcReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    size_t sink = 0;
    // The two passes differ only in the file name, so any choice the reader makes by name is
    // reached both ways.
    for (const char* name : {"input.jpg", "input.cr2"}) {
        // A fresh reader for each pass keeps state from the first pass out of the second.
        TimgData reader(255);
        // The parity of the length picks the separator, so the corpus covers both without using up
        // an input byte.
        reader.DecimalSeparator = size % 2 ? ',' : '.';
        reader.ReadFromMemory(bytes, name);
        sink += reader.Problem.size() + size_t(reader.SlotCount);
        if (reader.Exif) {
            TImageInfo& info = *reader.Exif;
            for (const TTagEntry& e : info.Entries)
                sink +=
                    e.Name.size() + e.Caption.size() + e.Text.size() + e.RawValue.size() + size_t(e.Position);
            sink += info.MakeText.size() + info.ModelText.size() + info.DateText.size();
            sink += info.MakerDisplayName().size() + info.TextByTagName("EXIF_Model").size();
            sink += size_t(info.IntegerByName("EXIF_ImageWidth"));
            TTagEntry e;
            // The iteration is reset before the table-1 walk so that it starts from the first
            // entry.
            info.RestartTagIteration();
            while (info.NextTagOfTable(1, e))
                sink += e.Text.size();
        }
        if (const TSegmentSlot* slot = reader.Slot(reader.IptcSlot)) {
            TIPTCdata list(&reader);
            list.ParseApp13(slot->Bytes);
            for (const TTagEntry& e : list.Entries)
                sink += e.Text.size();
        }
    }
    // The whole input is also parsed as APP13 with no owning reader, so the IPTC parser sees bytes
    // the file reader never kept.
    TIPTCdata list(nullptr);
    list.ParseApp13(std::string(reinterpret_cast<const char*>(data), size));
    sink += size_t(list.Count());
    // The volatile store keeps every summed read from being optimised away.
    volatile size_t keep = sink;
    (void)keep;
    return 0;
}
