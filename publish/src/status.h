#pragma once
namespace publish {
// zorvik-publish status: a published folder's sequence, expiry and days left, for a publisher's
// scheduled job (exit 3 within the warning days of expiry or after it), and the minimum
// sequence a launcher built now should carry.
int Status(int argc, char** argv);
}  // namespace publish
