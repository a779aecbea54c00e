// Mapbox's MBTiles reader on a file: its info, and for each "z/x/y" argument (rows from
// the north, as it takes them) the MD5 of the tile it reads, or "none". With QV_TILES_OUT
// set to a folder, each tile read is also written there as z_x_y.
const MBTiles = require('@mapbox/mbtiles');
const crypto = require('node:crypto');
const fs = require('node:fs');

const [file, ...places] = process.argv.slice(2);
new MBTiles(file + '?mode=ro', (err, mb) => {
  if (err) throw err;
  mb.getInfo((err, info) => {
    if (err) throw err;
    console.log('info ' + JSON.stringify(info));
    const next = (i) => {
      if (i === places.length) return mb.close(() => {});
      const [z, x, y] = places[i].split('/').map(Number);
      mb.getTile(z, x, y, (err, data) => {
        const md5 = err ? 'none' : crypto.createHash('md5').update(data).digest('hex');
        if (!err && process.env.QV_TILES_OUT)
          fs.writeFileSync(process.env.QV_TILES_OUT + '/' + [z, x, y].join('_'), data);
        console.log(places[i] + ' ' + md5);
        next(i + 1);
      });
    };
    next(0);
  });
});
