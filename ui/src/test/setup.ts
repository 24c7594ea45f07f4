// Vitest runs every file with a fixed zone and locale so dates format the same everywhere.
process.env.TZ = 'UTC';
