// The reference PMTiles reader on a local file: its header, its metadata, and for each
// "z/x/y" argument (rows from the north) the MD5 of the tile it reads, or "none". With
// QV_TILES_OUT set to a folder, each tile read is also written there as z_x_y.
import { PMTiles } from 'pmtiles';
import { createHash } from 'node:crypto';
import { openSync, readSync, writeFileSync } from 'node:fs';

const [file, ...places] = process.argv.slice(2);
const fd = openSync(file, 'r');
const source = {
  getKey: () => file,
  getBytes: async (offset, length) => {
    const data = Buffer.alloc(length);
    const n = readSync(fd, data, 0, length, offset);
    return { data: data.buffer.slice(data.byteOffset, data.byteOffset + n) };
  },
};
const p = new PMTiles(source);
const header = await p.getHeader();
console.log('header ' + JSON.stringify(header));
console.log('metadata ' + JSON.stringify(await p.getMetadata()));
for (const place of places) {
  const [z, x, y] = place.split('/').map(Number);
  const tile = await p.getZxy(z, x, y);
  if (tile && process.env.QV_TILES_OUT)
    writeFileSync(process.env.QV_TILES_OUT + '/' + [z, x, y].join('_'), Buffer.from(tile.data));
  console.log(place + ' ' + (tile ? createHash('md5').update(Buffer.from(tile.data)).digest('hex') : 'none'));
}
