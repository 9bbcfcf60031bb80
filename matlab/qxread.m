function [t, v] = qxread(rec, channel, varargin)
% QXREAD  Values and times of one channel.
%
%   [t, v] = qxread(rec, 'Oil temperature')            every sample
%   [t, v] = qxread(rec, 3, 'Range', [1000 2000])      samples 1000 to 2000
%   [t, v] = qxread(rec, 'Strain', 'Time', [10 20])    10 s <= t <= 20 s
%
% channel is a name (exact) or the channel index of qxchannels' Index
% column. 'Range' [first last] counts samples from 1, both ends included,
% and is cut to the stored samples; 'Time' [t0 t1] takes the samples whose
% times lie in the closed interval. t holds the times in seconds (n x 1).
% v holds scaled values as doubles: n x 1, complex for complex channels,
% n x ArraySize for array channels, a cell array of char for text channels
% and of uint8 row vectors for binary channels.
  first = 0;
  count = [];
  have = '';
  k = 1;
  while k <= numel(varargin)
    if k == numel(varargin) || ~ischar(varargin{k})
      error('qx:BadArgument', 'options come as name-value pairs');
    end
    name = lower(varargin{k});
    r = varargin{k + 1};
    if ~isempty(have)
      error('qx:BadArgument', 'give one of ''Range'' and ''Time''');
    end
    if ~isnumeric(r) || ~isreal(r) || numel(r) ~= 2 || any(isnan(r))
      error('qx:BadArgument', '''%s'' takes [first last]', varargin{k});
    end
    r = double(r);
    switch name
      case 'range'
        if any(r ~= fix(r)) || r(1) < 1
          error('qx:BadArgument', '''Range'' takes whole sample numbers from 1 on');
        end
        first = r(1) - 1;
        count = max(0, r(2) - r(1) + 1);
      case 'time'
        [first, count] = qx_call('locate', qx_id(rec), qx_channel(channel), r(1), r(2));
      otherwise
        error('qx:BadArgument', 'unknown option "%s"', varargin{k});
    end
    have = name;
    k = k + 2;
  end
  if isempty(count)
    [t, v] = qx_call('read', qx_id(rec), qx_channel(channel), first);
  else
    [t, v] = qx_call('read', qx_id(rec), qx_channel(channel), first, count);
  end
end
