// The filter's blocks as the page's scripts see them: plim filters a stream
// in blocks of BLOCK_SIZE bytes, and the last byte of each block, like the
// stream's last, has no right-hand neighbour to average with, so it is its
// own reference and no limit takes a click there in one run.
export const BLOCK_SIZE = 20000;

// Whether byte `at` is the last of its block.
export const onBlockLastByte = (at) => (at + 1) % BLOCK_SIZE === 0;

// Whether byte `at` of a stream of `length` bytes is its own reference.
export const isOwnReference = (at, length) => onBlockLastByte(at) || at + 1 === length;
